// Generated EE memory access: every width over RAM, scratchpad, ROM, handler and unmapped pages
// gives the values, memory contents, handler calls and console lines of the C++ accessors; the
// emitted sequences and dispatchers have the documented shape.
#include "memory/Memory.h"
#include "TestSupport/MachineMemory.h"
#include "System/Base/Config.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"
#include "memory/vtlb.h"
#include "x86/ee/iR5900.h"
#include "x86/ee/RecRegisterCache.h"
#include "x86/RecVtlb.h"

#include "emitter/RecCodeReserve.h"
#include "emitter/x86emitter.h"

#include "Utilities/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// --- A recording handler page ---

struct HandlerCall
{
	char Kind; // 'r' or 'w'
	int Bits;
	uint32_t Addr;
	uint64_t Lo, Hi;
	bool StackAligned;

	bool operator==(const HandlerCall& o) const
	{
		return Kind == o.Kind && Bits == o.Bits && Addr == o.Addr && Lo == o.Lo && Hi == o.Hi &&
			   StackAligned == o.StackAligned;
	}
};

std::vector<HandlerCall> calls;

// ESP modulo 16 at the caller's CALL instruction. Compiled code keeps the alignment it was
// entered with, so a misaligned call into a handler shows here.
extern "C" uint32_t callerStackOffset();
__asm__(".pushsection .text\n"
		"callerStackOffset:\n"
		"\tlea 4(%esp), %eax\n"
		"\tand $15, %eax\n"
		"\tret\n"
		".popsection\n");

bool stackAligned()
{
	return callerStackOffset() == 0;
}

void record(char kind, int bits, uint32_t addr, uint64_t lo = 0, uint64_t hi = 0)
{
	calls.push_back({kind, bits, addr, lo, hi, stackAligned()});
}

// Read results with the top bit set, so that sign extension shows.
uint8_t QN_FASTCALL testRead8(uint32_t a)
{
	record('r', 8, a);
	return uint8_t(0x80 | (a & 0x0F));
}
uint16_t QN_FASTCALL testRead16(uint32_t a)
{
	record('r', 16, a);
	return uint16_t(0x8000 | (a & 0xFF));
}
uint32_t QN_FASTCALL testRead32(uint32_t a)
{
	record('r', 32, a);
	return 0x80000000u | a;
}
void QN_FASTCALL testRead64(uint32_t a, uint64_t* d)
{
	record('r', 64, a);
	*d = 0xF0E0D0C0B0A09080ull ^ a;
}
void QN_FASTCALL testRead128(uint32_t a, mem128_t* d)
{
	record('r', 128, a);
	d->ud[0] = 0x1122334455667788ull ^ a;
	d->ud[1] = 0x99AABBCCDDEEFF00ull;
}
void QN_FASTCALL testWrite8(uint32_t a, uint8_t v)
{
	record('w', 8, a, v);
}
void QN_FASTCALL testWrite16(uint32_t a, uint16_t v)
{
	record('w', 16, a, v);
}
void QN_FASTCALL testWrite32(uint32_t a, uint32_t v)
{
	record('w', 32, a, v);
}
void QN_FASTCALL testWrite64(uint32_t a, const uint64_t* v)
{
	record('w', 64, a, *v);
}
void QN_FASTCALL testWrite128(uint32_t a, const mem128_t* v)
{
	record('w', 128, a, v->ud[0], v->ud[1]);
}

const VtlbHandlerSet testHandlers = {testRead8, testRead16, testRead32, testRead64, testRead128, testWrite8,
	testWrite16, testWrite32, testWrite64, testWrite128};

constexpr uint32_t TestHandlerPhys = 0x1A000000;
constexpr uint32_t TestHandlerVirt = 0x9A000000;

std::vector<std::string> consoleLines;
void captureLine(const wxString& text)
{
	consoleLines.push_back(text.utf8_str().data());
}

VmHostMemory& machine()
{
	static VmHostMemory& memory = (HostVm::InstallPageFaultSource(), testMachineMemory());
	return memory;
}

// Generated functions: cdecl (address, value or pointer), EBX saved, ESP 16-byte aligned at the access.
typedef uint32_t (*AccessFn)(uint32_t addr, uintptr_t edxValue);

class RecVtlbTest : public ::testing::Test
{
protected:
	static RecCodeReserve* s_code;
	static uint8_t* s_next;

	static void SetUpTestSuite()
	{
		machine();
		if (!s_code)
		{
			s_code = new RecCodeReserve(L"Generated memory access tests", 256 * 1024);
			s_code->Reserve(8 * 1024 * 1024);
			s_code->ThrowIfUnmapped();
			s_next = s_code->GetPtr();
		}
	}

	void SetUp() override
	{
		g_emuConfig.Cpu.Recompiler.EnableEE = false;
		g_emuConfig.Cpu.Recompiler.EnableEECache = false;
		vtlbEeRecAvailable = false;
		machine().ResetAll();
		vtlbMapVirtual16K(0x70000000, eeMemory->scratchpad);
		const uint32_t id = vtlbRegisterHandlerSet(testHandlers);
		vtlbMapHandler(id, TestHandlerPhys, 0x1000);
		vtlbMapVirtual(TestHandlerVirt, TestHandlerPhys, 0x1000);
		calls.clear();
		m_savedConsole = Console;
		Console.WriteLn = captureLine;
		consoleLines.clear();
	}

	void TearDown() override { Console = m_savedConsole; }

	static AccessFn emitAccess(const std::function<void()>& access)
	{
		uint8_t* start = reinterpret_cast<uint8_t*>((uintptr_t(s_next) + 15) & ~uintptr_t(15));
		x86EmitPtr = start;
		x86Sub(esp, 12);
		x86MovStore(X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(esp, 8)), ebx);
		x86MovLoad(ecx, X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(esp, 16)));
		x86MovLoad(edx, X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(esp, 20)));
		access();
		x86MovLoad(ebx, X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(esp, 8)));
		x86Add(esp, 12);
		x86Ret();
		recVtlbEmitSiteStubs();
		recVtlbDropSiteStubs();
		s_next = x86EmitPtr;
		return reinterpret_cast<AccessFn>(start);
	}

	ConsoleWriter m_savedConsole;
};

RecCodeReserve* RecVtlbTest::s_code = nullptr;
uint8_t* RecVtlbTest::s_next = nullptr;

// --- The table of addresses ---

struct AreaCase
{
	const char* Name;
	uint32_t Addr; // 16-byte aligned
	bool Direct;
};

const AreaCase areas[] = {
	{"ram_kseg0", 0x80100000, true},
	{"ram_kseg1_high", 0xA1FFFFF0, true},
	{"ram_user", 0x00012340, true},
	{"scratchpad", 0x70003FF0, true},
	{"rom", 0xBFC00100, true},
	{"handler_page", TestHandlerVirt + 0x120, false},
	{"hw_default_page", 0xB000F000, false},
	{"unmapped_user", 0x30000100, false},
};

// Everything an access can change: the returned value, a 16-byte result buffer, the bytes at the
// target, the handler calls, console lines and the EE registers.
struct Outcome
{
	uint32_t Value;
	mem128_t Result;
	uint8_t Target[16];
	std::vector<HandlerCall> Calls;
	std::vector<std::string> Lines;
	R5900RegisterFile Regs;
};

class RecVtlbAreas : public RecVtlbTest, public ::testing::WithParamInterface<AreaCase>
{
protected:
	void SetUp() override
	{
		RecVtlbTest::SetUp();
		std::memcpy(&m_initialRegs, &cpuRegs, sizeof(cpuRegs));
	}

	uint8_t* target() const { return static_cast<uint8_t*>(vtlbGetHostPtr(GetParam().Addr)); }

	void prepare()
	{
		std::memcpy(&cpuRegs, &m_initialRegs, sizeof(cpuRegs));
		if (uint8_t* t = target())
			for (int i = 0; i < 16; i++)
				t[i] = uint8_t(0xF1 + i * 0x13);
		calls.clear();
		consoleLines.clear();
	}

	Outcome capture(uint32_t value, const mem128_t& result)
	{
		Outcome o{};
		o.Value = value;
		o.Result = result;
		if (uint8_t* t = target())
			std::memcpy(o.Target, t, 16);
		o.Calls = calls;
		o.Lines = consoleLines;
		std::memcpy(&o.Regs, &cpuRegs, sizeof(cpuRegs));
		return o;
	}

	void expectSame(const Outcome& cpp, const Outcome& gen, const std::string& what)
	{
		EXPECT_EQ(gen.Value, cpp.Value) << what;
		EXPECT_EQ(std::memcmp(&gen.Result, &cpp.Result, 16), 0) << what;
		EXPECT_EQ(std::memcmp(gen.Target, cpp.Target, 16), 0) << what;
		EXPECT_TRUE(gen.Calls == cpp.Calls) << what << ": " << gen.Calls.size() << " vs " << cpp.Calls.size() << " calls";
		EXPECT_EQ(gen.Lines, cpp.Lines) << what;
		EXPECT_EQ(std::memcmp(&gen.Regs, &cpp.Regs, sizeof(cpuRegs)), 0) << what << ": EE registers differ";
		for (const HandlerCall& c : gen.Calls)
			EXPECT_TRUE(c.StackAligned) << what << ": handler entered with a misaligned stack";
	}

	R5900RegisterFile m_initialRegs;
};

uint32_t cppRead(int bits, bool sign, uint32_t addr, mem128_t* wide)
{
	switch (bits)
	{
		case 8: return sign ? uint32_t(int32_t(int8_t(vtlbMemRead8(addr)))) : vtlbMemRead8(addr);
		case 16: return sign ? uint32_t(int32_t(int16_t(vtlbMemRead16(addr)))) : vtlbMemRead16(addr);
		case 32: return eeVirtRead32(addr);
		case 64: vtlbMemRead64(addr, &wide->ud[0]); return 0;
		default: vtlbMemRead128(addr, wide); return 0;
	}
}

void cppWrite(int bits, uint32_t addr, uint32_t value, const mem128_t* wide)
{
	switch (bits)
	{
		case 8: eeVirtWrite8(addr, uint8_t(value)); break;
		case 16: eeVirtWrite16(addr, uint16_t(value)); break;
		case 32: eeVirtWrite32(addr, value); break;
		case 64: vtlbMemWrite64(addr, &wide->ud[0]); break;
		default: vtlbMemWrite128(addr, wide); break;
	}
}

TEST_P(RecVtlbAreas, ReadsMatchTheAccessors)
{
	const AreaCase& area = GetParam();
	const struct
	{
		int Bits;
		bool Sign;
		uint32_t Offset;
	} reads[] = {{8, false, 0}, {8, true, 3}, {16, false, 2}, {16, true, 6}, {32, false, 4}, {32, true, 8},
		{64, false, 8}, {128, false, 0}};
	for (const auto& r : reads)
	{
		for (int constant = 0; constant < 2; constant++)
		{
			const uint32_t addr = area.Addr + r.Offset;
			const std::string what = std::string(area.Name) + " read" + std::to_string(r.Bits) + (r.Sign ? "s" : "") +
									 (constant ? " const" : "");
			prepare();
			mem128_t cppWide{};
			const uint32_t cppValue = cppRead(r.Bits, r.Sign, addr, &cppWide);
			const Outcome cpp = capture(r.Bits <= 32 ? cppValue : 0, cppWide);

			AccessFn fn = emitAccess([&] {
				if (r.Bits <= 32)
					constant ? recVtlbEmitReadConst(r.Bits, r.Sign, addr) : (void)recVtlbEmitRead(r.Bits, r.Sign);
				else
					constant ? recVtlbEmitReadConstWide(r.Bits, addr) : (void)recVtlbEmitReadWide(r.Bits);
			});
			prepare();
			mem128_t genWide{};
			const uint32_t genValue = fn(addr, uintptr_t(&genWide));
			const Outcome gen = capture(r.Bits <= 32 ? genValue : 0, genWide);
			expectSame(cpp, gen, what);
			if (std::string(area.Name) == "handler_page")
			{
				EXPECT_EQ(gen.Calls.size(), 1u) << what;
			}
			if (std::string(area.Name) == "unmapped_user")
			{
				EXPECT_FALSE(gen.Lines.empty()) << what;
			}
		}
	}
}

TEST_P(RecVtlbAreas, WritesMatchTheAccessors)
{
	const AreaCase& area = GetParam();
	const mem128_t wide = {{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}};
	for (int bits : {8, 16, 32, 64, 128})
	{
		for (int constant = 0; constant < 2; constant++)
		{
			const uint32_t addr = area.Addr + (bits <= 32 ? uint32_t(bits / 8) : 0);
			const uint32_t value = 0xA5C3E187;
			const std::string what = std::string(area.Name) + " write" + std::to_string(bits) + (constant ? " const" : "");
			prepare();
			cppWrite(bits, addr, value, &wide);
			const Outcome cpp = capture(0, mem128_t{});

			AccessFn fn = emitAccess([&] { constant ? recVtlbEmitWriteConst(bits, addr) : (void)recVtlbEmitWrite(bits); });
			prepare();
			fn(addr, bits <= 32 ? uintptr_t(value) : uintptr_t(&wide));
			const Outcome gen = capture(0, mem128_t{});
			expectSame(cpp, gen, what);
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Areas, RecVtlbAreas, ::testing::ValuesIn(areas),
	[](const ::testing::TestParamInfo<AreaCase>& info) { return std::string(info.param.Name); });

// --- Emitted shapes ---

using Bytes = std::vector<uint8_t>;

Bytes le32(uint32_t v)
{
	return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes operator+(Bytes a, const Bytes& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

uint32_t rel32At(const uint8_t* field)
{
	uint32_t v;
	std::memcpy(&v, field, 4);
	return v;
}

// MOV [cpuRegs.pc], the pc after the instruction: a handler runs with it, as under the interpreter.
Bytes storePc()
{
	return Bytes{0xC7, 0x05} + le32(uint32_t(uintptr_t(&cpuRegs.pc))) + le32(recPcAfterInstruction());
}

// The site's entry in EAX, compared with the map's entry of the page in EBX, added to the address
// in the access itself, with the sum tested in EBX; then the stubs: the map's entry into the
// site's slot and back to the sum, and the pc, the sum into ECX and the continuation into EBX on
// the way to the dispatcher.
TEST_F(RecVtlbTest, RegisterAddressSequence)
{
	uint8_t buffer[128];
	x86EmitPtr = buffer;
	const int site = recVtlbEmitRead(32, true); // a 32-bit read never takes a sign-extending slot
	const uint32_t map = uint32_t(uintptr_t(vtlbTables.virtPageMap));
	const uint8_t* const jne = buffer + 2 + 3 + 5 + 7;
	// The handler path: a sum below 127 as a signed number (bit 31 set, or wrapped past 4 GB).
	const uint8_t* const jl = jne + 6 + 3 + 3;
	const uint8_t* const continuation = jl + 6 + 3;
	ASSERT_EQ(x86EmitPtr, continuation);
	const uint32_t slot = rel32At(buffer + 6);
	const Bytes inline_ = Bytes{0x89, 0xCB, 0xC1, 0xEB, 0x0C, 0xA1} + le32(slot) + Bytes{0x3B, 0x04, 0x9D} + le32(map) +
						  Bytes{0x0F, 0x85} + le32(0) + Bytes{0x8D, 0x1C, 0x01, 0x83, 0xFB, 0x7F, 0x0F, 0x8C} + le32(0) +
						  Bytes{0x8B, 0x04, 0x01};
	EXPECT_EQ(Bytes(buffer, x86EmitPtr), inline_);
	recVtlbEmitSiteStubs();
	const uint8_t* const mismatch = continuation;
	EXPECT_EQ(rel32At(jne + 2), uint32_t(mismatch - (jne + 6)));
	const uint8_t* const back = mismatch + 7 + 5;
	const Bytes refresh = Bytes{0x8B, 0x04, 0x9D} + le32(map) + Bytes{0xA3} + le32(slot) +
						  Bytes{0xEB, uint8_t(int8_t(jne + 6 - (back + 2)))};
	EXPECT_EQ(Bytes(mismatch, back + 2), refresh);
	const uint8_t* const handler = back + 2;
	EXPECT_EQ(rel32At(jl + 2), uint32_t(handler - (jl + 6)));
	const uint32_t rel = uint32_t(uintptr_t(recVtlbDispatcher(RecVtlbRead, 32, false))) - uint32_t(uintptr_t(handler + 22));
	const Bytes handlerStub =
		storePc() + Bytes{0x89, 0xD9, 0xBB} + le32(uint32_t(uintptr_t(continuation))) + Bytes{0xE9} + le32(rel);
	EXPECT_EQ(Bytes(handler, const_cast<const uint8_t*>(x86EmitPtr)), handlerStub);
	EXPECT_EQ(recVtlbHandlerJump(site), reinterpret_cast<uint32_t*>(x86EmitPtr - 4));
	recVtlbDropSiteStubs();
	EXPECT_EQ(recVtlbDispatcher(RecVtlbRead, 32, true), recVtlbDispatcher(RecVtlbRead, 32, false));
}

// MOV ECX, [cpuRegs.cycle]; MOV [eeRecTestCycle], ECX.
Bytes askForTest()
{
	return Bytes{0x8B, 0x0D} + le32(uint32_t(uintptr_t(&cpuRegs.cycle))) + Bytes{0x89, 0x0D} +
		   le32(uint32_t(uintptr_t(&eeRecTestCycle)));
}

TEST_F(RecVtlbTest, DispatcherPageLayout)
{
	// Slot offsets (mode * 7 + sign * 5 + width) * 64.
	EXPECT_EQ(recVtlbDispatcher(RecVtlbRead, 8, false) - recVtlbDispatcherPage, 0);
	EXPECT_EQ(recVtlbDispatcher(RecVtlbRead, 128, false) - recVtlbDispatcherPage, 4 * 64);
	EXPECT_EQ(recVtlbDispatcher(RecVtlbRead, 8, true) - recVtlbDispatcherPage, 5 * 64);
	EXPECT_EQ(recVtlbDispatcher(RecVtlbRead, 16, true) - recVtlbDispatcherPage, 6 * 64);
	EXPECT_EQ(recVtlbDispatcher(RecVtlbWrite, 8, false) - recVtlbDispatcherPage, 7 * 64);
	EXPECT_EQ(recVtlbDispatcher(RecVtlbWrite, 128, false) - recVtlbDispatcherPage, 11 * 64);

	// The 16-bit sign-extending read dispatcher, byte for byte: after the handler, the next test
	// point is asked to run the whole event test.
	const uint32_t group = uint32_t(uintptr_t(&vtlbTables.handlerTable[VtlbRead16][0]));
	const Bytes expected = Bytes{0x0F, 0xB6, 0xC0, 0x81, 0xE9} + le32(0x80000000) +
						   Bytes{0x29, 0xC1, 0xFF, 0x14, 0x85} + le32(group) + askForTest() +
						   Bytes{0x0F, 0xBF, 0xC0, 0xFF, 0xE3};
	const uint8_t* slot = recVtlbDispatcher(RecVtlbRead, 16, true);
	EXPECT_EQ(Bytes(slot, slot + expected.size()), expected);
	// The rest of the slot and the unused slots hold breakpoints.
	EXPECT_EQ(slot[expected.size()], 0xCC);
	for (int i = 12 * 64; i < 4096; i++)
		ASSERT_EQ(recVtlbDispatcherPage[i], 0xCC) << i;
}

TEST_F(RecVtlbTest, SignedAndUnsignedHandlerReads)
{
	AccessFn s16 = emitAccess([] { recVtlbEmitRead(16, true); });
	AccessFn u16 = emitAccess([] { recVtlbEmitRead(16, false); });
	AccessFn s8 = emitAccess([] { recVtlbEmitRead(8, true); });
	const uint32_t addr = TestHandlerVirt; // the handler returns 0x8000 | low byte, 0x80 | low nibble
	EXPECT_EQ(s16(addr, 0), 0xFFFF8000u);
	EXPECT_EQ(u16(addr, 0), 0x00008000u);
	EXPECT_EQ(s8(addr, 0), 0xFFFFFF80u);
	ASSERT_EQ(calls.size(), 3u);
	EXPECT_EQ(calls[0].Addr, TestHandlerPhys);
}

TEST_F(RecVtlbTest, ConstantIntcStatRead)
{
	uint8_t buffer[64];
	const uint32_t intcStat = 0xB000F000;
	g_emuConfig.Speedhacks.IntcStat = false;
	x86EmitPtr = buffer;
	recVtlbEmitReadConst(32, false, intcStat);
	EXPECT_EQ(Bytes(buffer, x86EmitPtr), Bytes{0xA1} + le32(uint32_t(uintptr_t(&eeHwRegs[0xF000]))));

	// The handler call stores the pc first, once per instruction.
	g_emuConfig.Speedhacks.IntcStat = true;
	recPcStored = 0;
	x86EmitPtr = buffer;
	recVtlbEmitReadConst(32, false, intcStat);
	const uint32_t pageId = vtlbTables.physPageMap[0x1000F000 >> 12] & 0xFF;
	const uint32_t handler = uint32_t(uintptr_t(vtlbTables.handlerTable[VtlbRead32][pageId]));
	const Bytes expected = storePc() + Bytes{0xB9} + le32(0x1000F000) + Bytes{0xE8} +
						   le32(handler - uint32_t(uintptr_t(buffer + 20))) + askForTest();
	EXPECT_EQ(Bytes(buffer, x86EmitPtr), expected);
	g_emuConfig.Speedhacks.IntcStat = false;

	// Other widths of the same address always call the handler (the pc is stored already).
	x86EmitPtr = buffer;
	recVtlbEmitReadConst(16, false, intcStat);
	EXPECT_EQ(buffer[0], 0xB9);
}

TEST_F(RecVtlbTest, Copy64AvoidsXmmWhileMmxIsLive)
{
	uint8_t buffer[64];
	const X86Indirect dst(edx), src(ecx);
	recResetRegisterTables();
	x86EmitPtr = buffer;
	recEmitCopy64(dst, src);
	EXPECT_EQ(Bytes(buffer, x86EmitPtr), (Bytes{0x0F, 0x12, 0x01, 0x0F, 0x13, 0x02}));

	// While MMX code is live the copy goes through a temporary MMX register.
	recMmxUsed = 1;
	x86EmitPtr = buffer;
	recEmitCopy64(dst, src);
	EXPECT_EQ(Bytes(buffer, x86EmitPtr), (Bytes{0x0F, 0x6F, 0x01, 0x0F, 0x7F, 0x02}));

	// Every MMX register needed by the instruction: the EAX pair of moves.
	for (RecMmxReg& e : recMmxRegs)
		e = RecMmxReg{1, RecMmxTemp, RecModeWrite, 1, 0};
	recMmxUsed = 1;
	x86EmitPtr = buffer;
	recEmitCopy64(dst, src);
	EXPECT_EQ(Bytes(buffer, x86EmitPtr), (Bytes{0x8B, 0x01, 0x89, 0x02, 0x8B, 0x41, 0x04, 0x89, 0x42, 0x04}));
	recResetRegisterTables();

	x86EmitPtr = buffer;
	recEmitCopy128(X86Indirect(ecx), X86Indirect(edx));
	EXPECT_EQ(Bytes(buffer, x86EmitPtr), (Bytes{0x0F, 0x28, 0x02, 0x0F, 0x29, 0x01}));
}
}
