// Writes the instruction-form table as GNU as source: each form between two labels, and a table
// of begin/end addresses (x86AsmRefTable) in case order with its count (x86AsmRefCount).
#include "X86FormCases.h"

#include <cstdio>

int main()
{
	const std::vector<X86FormCase>& cases = x86FormCases();
	std::printf("\t.intel_syntax noprefix\n\t.section .rodata.x86asmref,\"a\"\n");
	for (size_t i = 0; i < cases.size(); i++)
		std::printf(".Lb%zu:\n\t%s\n.Le%zu:\n", i, cases[i].Asm.c_str(), i);
	std::printf("\t.section .rodata\n\t.p2align 2\n\t.globl x86AsmRefCount\nx86AsmRefCount:\n\t.long %zu\n", cases.size());
	std::printf("\t.globl x86AsmRefTable\nx86AsmRefTable:\n");
	for (size_t i = 0; i < cases.size(); i++)
		std::printf("\t.long .Lb%zu, .Le%zu\n", i, i);
	std::printf("\t.section .note.GNU-stack,\"\",@progbits\n");
	return 0;
}
