# VU0 in macro mode, for the EE recompiler against the interpreter: FMAC operations and their
# flags, the other upper operations under partial masks, the divider, conversions, loads and stores, integer and random-number operations, the status, R, FBRST and
# CMSAR0 transfers, a micro program that this program writes into VU0 micro memory and starts with
# VCALLMS and VCALLMSR, and the BC2 branches, some in branch delay slots. Results are in the GPRs
# and in `results`; the program ends at BREAK.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	la	$a0, operands
	la	$a1, results
	lqc2	$vf1, 0($a0)		# (1.5, -2, 3, 0)
	lqc2	$vf2, 16($a0)		# (0.5, 2, -7, 0)
	lqc2	$vf3, 32($a0)		# (1e38, -1e38, 4, 256)

	# FMAC results and the flags they publish at once.
	vadd.xyzw	$vf4, $vf1, $vf2
	cfc2	$s0, $vi16		# status: Z from y and w
	cfc2	$s1, $vi17		# MAC
	vsub.xyz	$vf5, $vf1, $vf2
	vmul.xyzw	$vf6, $vf1, $vf3
	cfc2	$s2, $vi16
	vmulax.xyzw	$ACC, $vf1, $vf2x
	vmadd.xyzw	$vf7, $vf2, $vf3
	vmsubw.xz	$vf8, $vf3, $vf3w
	vopmula.xyz	$ACC, $vf1, $vf2
	vopmsub.xyz	$vf9, $vf1, $vf2
	vmaxy.xyzw	$vf10, $vf1, $vf2y
	vmini.xyzw	$vf11, $vf1, $vf3
	vabs.xyzw	$vf12, $vf2
	vclipw.xyz	$vf1xyz, $vf2w
	cfc2	$s3, $vi18		# clip
	vitof4.xyzw	$vf13, $vf3
	vftoi12.xyzw	$vf14, $vf1
	vmove.xyzw	$vf15, $vf1
	vmr32.xyzw	$vf16, $vf2
	vnop
	sqc2	$vf4, 0($a1)
	sqc2	$vf5, 16($a1)
	sqc2	$vf6, 32($a1)
	sqc2	$vf7, 48($a1)
	sqc2	$vf8, 64($a1)
	sqc2	$vf9, 80($a1)
	sqc2	$vf10, 96($a1)
	sqc2	$vf11, 112($a1)
	sqc2	$vf12, 128($a1)
	sqc2	$vf13, 144($a1)
	sqc2	$vf14, 160($a1)
	sqc2	$vf16, 176($a1)

	# The divider: Q and its flags.
	vdiv	$Q, $vf1x, $vf2y
	vwaitq
	cfc2	$s4, $vi22
	vsqrt	$Q, $vf3w
	cfc2	$s5, $vi22
	vrsqrt	$Q, $vf1x, $vf1w	# divide by zero: the D flag
	cfc2	$s6, $vi16
	vaddq.xyzw	$vf17, $vf2, $Q
	sqc2	$vf17, 192($a1)

	# Integer registers and operations.
	li	$t0, 0x12345
	ctc2	$t0, $vi1		# 16 bits kept
	li	$t0, 7
	ctc2	$t0, $vi2
	viadd	$vi3, $vi1, $vi2
	visub	$vi4, $vi2, $vi1
	viaddi	$vi5, $vi2, -3
	viand	$vi6, $vi1, $vi2
	vior	$vi7, $vi1, $vi2
	viadd	$vi0, $vi1, $vi2	# VI0 stays 0
	cfc2	$t1, $vi1
	cfc2	$t2, $vi3
	cfc2	$t3, $vi4
	cfc2	$t4, $vi5
	cfc2	$t5, $vi6
	cfc2	$t6, $vi7
	cfc2	$t7, $vi0
	vmtir	$vi8, $vf1x
	cfc2	$t8, $vi8
	vmfir.xyzw	$vf18, $vi4
	sqc2	$vf18, 208($a1)
	li	$t0, 0x100		# VU0 data memory quadword 0x100 / 16
	ctc2	$t0, $vi9
	vsqi.xyzw	$vf3, ($vi9++)
	vlqd.xyzw	$vf19, (--$vi9)
	cfc2	$t9, $vi9
	sqc2	$vf19, 224($a1)

	# R, I, Q and the random numbers.
	li	$t0, 0x12345678
	ctc2	$t0, $vi20		# R keeps 23 bits as a mantissa in [1, 2)
	cfc2	$k0, $vi20
	vrinit	$R, $vf1x
	vrnext.xyzw	$vf20, $R
	vrget.xy	$vf21, $R
	vrxor	$R, $vf2y
	cfc2	$k1, $vi20
	li	$t0, 0x40400000		# 3.0
	ctc2	$t0, $vi21
	vmuli.xyzw	$vf22, $vf1, $I
	ctc2	$t0, $vi22
	vsubq.xyzw	$vf23, $vf1, $Q
	sqc2	$vf20, 240($a1)
	sqc2	$vf21, 256($a1)
	sqc2	$vf22, 272($a1)
	sqc2	$vf23, 288($a1)

	# The status flag: its sticky bits written, then read back.
	li	$t0, 0xFFF
	ctc2	$t0, $vi16
	cfc2	$gp, $vi16
	vsub.xyzw	$vf24, $vf1, $vf1	# zero: Z and ZS
	cfc2	$fp, $vi16
	ctc2	$zero, $vi16
	cfc2	$v0, $vi16

	# A micro program written by the EE into VU0 micro memory: VI1 = VI1 + 5, VF25 = VF1 + VF2.
	li	$t0, 0x11000000
	li	$t1, 0x10010805		# IADDIU VI1, VI1, 5
	sw	$t1, 0($t0)
	li	$t1, 0x000002FF		# upper NOP
	sw	$t1, 4($t0)
	li	$t1, 0x8000033C		# lower NOP
	sw	$t1, 8($t0)
	li	$t1, 0x41E20E68		# E bit, ADD.xyzw VF25, VF1, VF2
	sw	$t1, 12($t0)
	li	$t1, 0x8000033C
	sw	$t1, 16($t0)
	li	$t1, 0x000002FF
	sw	$t1, 20($t0)
	ctc2	$zero, $vi1
	vcallms	0
	cfc2.i	$v1, $vi1		# waits for the end
	qmfc2	$a2, $vf25
	li	$t0, 0			# CMSAR0 = 0: VCALLMSR runs it again
	ctc2	$t0, $vi27
	vcallmsr	$vi27
	cfc2.i	$a3, $vi1
	cfc2	$sp, $vi29		# VPU-STAT

	# FBRST: D and T enables kept, then VU0's reset clears VU0's part.
	li	$t0, 0xC0C
	ctc2	$t0, $vi28
	cfc2	$at, $vi28
	li	$t0, 0x0C0E		# RST0 with VU0's and VU1's enables
	ctc2	$t0, $vi28
	cfc2	$ra, $vi28

	# More forms: partial masks, broadcasts and I, conversions beyond the exact range, the clip
	# judgement shift, OPMULA beyond the range, integer and quadword loads and stores with steps.
	lqc2	$vf27, 48($a0)		# integers (2^24 + 1, 2^31 - 1, -2^31, -5)
	vitof0.xyzw	$vf28, $vf27
	vitof15.yw	$vf28, $vf27
	vftoi4.xyzw	$vf29, $vf3
	vftoi0.xz	$vf29, $vf27
	li	$t0, 0x3fc00000
	ctc2	$t0, $vi21		# I = 1.5
	vmaxi.xy	$vf30, $vf1, $I
	vminiw.zw	$vf30, $vf2, $vf3w
	vmr32.yw	$vf31, $vf3
	vaddaw.xz	$ACC, $vf1, $vf2w
	vmsubay.xyzw	$ACC, $vf3, $vf1y
	vclipw.xyz	$vf3xyz, $vf1w
	cfc2	$t0, $vi18
	sw	$t0, 352($a1)
	vopmula.xyz	$ACC, $vf3, $vf3
	cfc2	$t0, $vi17
	sw	$t0, 356($a1)
	cfc2	$t0, $vi16
	sw	$t0, 360($a1)
	vmaddx.y	$vf31, $vf3, $vf1x
	li	$t0, 0x80
	ctc2	$t0, $vi10
	viswr.w	$vi2, ($vi10)
	vilwr.w	$vi11, ($vi10)
	vlqi.y	$vf31, ($vi10++)
	vsqd.xz	$vf1, (--$vi10)
	vrget.w	$vf30, $R
	cfc2	$t0, $vi11
	sw	$t0, 364($a1)
	cfc2	$t0, $vi10
	sw	$t0, 368($a1)
	li	$t0, -1			# 19 and 24 read fixed values
	ctc2	$t0, $vi19
	ctc2	$t0, $vi24
	cfc2	$t0, $vi19
	sw	$t0, 372($a1)
	cfc2	$t0, $vi24
	sw	$t0, 376($a1)
	sqc2	$vf28, 384($a1)
	sqc2	$vf29, 400($a1)
	sqc2	$vf30, 416($a1)
	sqc2	$vf31, 432($a1)

	# QMTC2 and BC2: VIF1 is not waiting for VU1.
	qmtc2	$a2, $vf26
	sqc2	$vf26, 304($a1)
	li	$t0, 0
	bc2f	1f
	addiu	$t0, $t0, 1
	addiu	$t0, $t0, 100
1:	bc2t	2f
	addiu	$t0, $t0, 2
	addiu	$t0, $t0, 3
2:	bc2tl	3f
	addiu	$t0, $t0, 50
	addiu	$t0, $t0, 4
3:	b	4f
	cfc2	$t1, $vi3		# a transfer in a delay slot
	addiu	$t0, $t0, 1000
4:	sq	$t0, 320($a1)
	sq	$t1, 336($a1)
	break

	.data
	.balign	16
operands:
	.float	1.5, -2.0, 3.0, 0.0
	.float	0.5, 2.0, -7.0, 0.0
	.float	1e38, -1e38, 4.0, 256.0
	.word	0x01000001, 0x7fffffff, 0x80000000, -5
results:
	.space	448
