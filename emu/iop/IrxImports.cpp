// IRX import stubs: J target with the delay slot 0x2400NNNN (NNNN the export index) below a
// table header 0x41E00000 whose module name lies 12 bytes after it.
#include "iop/IrxImports.h"

#include "iop/HostFs.h"
#include "iop/IopCpu.h"
#include "iop/IopHw.h"
#include "iop/IopMemory.h"
#include "memory/Memory.h"

#include "System/Base/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/ShiftJis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
enum : uint32_t
{
	RegV0 = 2,
	RegA0 = 4,
	RegA1 = 5,
	RegA2 = 6,
	RegA3 = 7,
	RegSp = 29,
	RegRa = 31,
	IrxTableHeader = 0x41E00000,
	IopRamSize = 0x200000,
};

uint32_t& gpr(uint32_t n)
{
	return iopRegs.gpr[n];
}

int handled()
{
	iopRegs.pc = gpr(RegRa);
	return 1;
}

// The whole range [addr, addr + count) is mapped in the table.
bool rangeMapped(uint8_t** table, uint32_t addr, uint32_t count)
{
	if (count == 0)
		return iopPagePointer(table, addr) != nullptr;
	if (uint64_t(addr) + count > 0x100000000ull)
		return false;
	for (uint64_t a = addr; a < uint64_t(addr) + count;)
	{
		uint32_t left;
		if (!iopPagePointer(table, uint32_t(a), left))
			return false;
		a += left;
	}
	return true;
}

// Runs op over [addr, addr + count) one page at a time (mapped pages need not be next to each
// other in host memory), never past the memory a page holds; the bytes done, or the first error
// when nothing was done. The range must be mapped (rangeMapped).
template <typename Op>
int32_t pageTransfer(uint8_t** table, uint32_t addr, uint32_t count, Op op)
{
	int32_t total = 0;
	uint32_t done = 0;
	while (done < count)
	{
		const uint32_t a = addr + done;
		uint32_t left;
		uint8_t* p = iopPagePointer(table, a, left);
		if (!p)
			return done ? total : HostErrIo;
		const uint32_t chunk = std::min(count - done, left);
		const int32_t r = op(p, chunk);
		if (r < 0)
			return done ? total : r;
		total += r;
		done += uint32_t(r);
		if (uint32_t(r) < chunk)
			break;
	}
	return total;
}

bool readWord(uint32_t addr, uint32_t& value)
{
	uint8_t bytes[4];
	for (uint32_t i = 0; i < 4; i++)
	{
		const uint8_t* p = iopGetReadPointer(addr + i);
		if (!p)
			return false;
		bytes[i] = *p;
	}
	std::memcpy(&value, bytes, 4);
	return true;
}

// 8 name characters at addr, NUL-terminated into out[9]; false when unmapped.
bool readName8(uint32_t addr, char (&out)[9])
{
	for (uint32_t i = 0; i < 8; i++)
	{
		const uint8_t* p = iopGetReadPointer(addr + i);
		if (!p)
			return false;
		out[i] = char(*p);
	}
	out[8] = 0;
	return true;
}

void writeIopText(const char* text, size_t length)
{
	Console.WriteRaw(shiftJisToStringStride(int(length), text));
}

const char* const intrNames[] = {"INT_VBLANK", "INT_GM", "INT_CDROM", "INT_DMA", "INT_RTC0", "INT_RTC1", "INT_RTC2",
	"INT_SIO0", "INT_SIO1", "INT_SPU", "INT_PIO", "INT_EVBLANK", "INT_DVD", "INT_PCMCIA", "INT_RTC3", "INT_RTC4",
	"INT_RTC5", "INT_SIO2", "INT_HTR0", "INT_HTR1", "INT_HTR2", "INT_HTR3", "INT_USB", "INT_EXTR", "INT_FWRE",
	"INT_FDMA", "INT_1A", "INT_1B", "INT_1C", "INT_1D", "INT_1E", "INT_1F", "INT_dmaMDECi", "INT_dmaMDECo",
	"INT_dmaGPU", "INT_dmaCD", "INT_dmaSPU", "INT_dmaPIO", "INT_dmaOTC", "INT_dmaBERR", "INT_dmaSPU2", "INT_dma8",
	"INT_dmaSIF0", "INT_dmaSIF1", "INT_dmaSIO2i", "INT_dmaSIO2o", "INT_2E", "INT_2F", "INT_30", "INT_31", "INT_32",
	"INT_33", "INT_34", "INT_35", "INT_36", "INT_37", "INT_38", "INT_39", "INT_3A", "INT_3B", "INT_3C", "INT_3D",
	"INT_3E", "INT_3F", "INT_MAX"};

struct IrxRow
{
	const char* module;
	int16_t index;
	IrxHandler handler;
	IrxLogHook hook;
};

const IrxRow irxRows[] = {
	{"sysmem", 14, hleKprintf, nullptr},
	{"ioman", 4, hleHostOpen, nullptr},
	{"ioman", 5, hleHostClose, nullptr},
	{"ioman", 6, hleHostRead, nullptr},
	{"ioman", 7, hleHostWrite, nullptr},
	{"ioman", 8, hleHostLseek, nullptr},
	{"loadcore", 6, nullptr, hleLogRegisterLibraryEntries},
	{"intrman", 4, nullptr, hleLogRegisterIntrHandler},
	{"sifcmd", 17, nullptr, hleLogRegisterRpc},
};

const IrxRow* findRow(const char* module, int16_t index)
{
	for (const IrxRow& row : irxRows)
	{
		if (row.index == index && std::strncmp(module, row.module, 8) == 0)
			return &row;
	}
	return nullptr;
}
}

const void* hleFindIrxImportModule(uint32_t addr)
{
	const uint32_t phys = addr & 0x1fffffff;
	if (!iopMemory || phys >= 4 * IopRamSize)
		return nullptr;
	const uint32_t base = phys & ~(IopRamSize - 1);  // the RAM mirror holding the stub
	uint32_t offset = (phys & (IopRamSize - 1)) & ~3u;
	while (offset >= 4)
	{
		offset -= 4;
		uint32_t word;
		std::memcpy(&word, iopMemory + offset, 4);
		if (word == IrxTableHeader)
		{
			if (offset + 12 + 8 > IopRamSize)
				return nullptr;
			return iopGetReadPointer(base + offset + 12);
		}
	}
	return nullptr;
}

IrxHandler hleFindIrxHandler(const char* module, int16_t index)
{
	const IrxRow* row = findRow(module, index);
	return row ? row->handler : nullptr;
}

IrxLogHook hleFindIrxLogHook(const char* module, int16_t index)
{
	const IrxRow* row = findRow(module, index);
	return row ? row->hook : nullptr;
}

int hleDispatchIrxCall(const void* module, uint32_t stubWord)
{
	if (!module)
		return 0;
	char name[9];
	std::memcpy(name, module, 8);
	name[8] = 0;
	const int16_t index = int16_t(stubWord & 0xffff);
	const IrxHandler handler = hleFindIrxHandler(name, index);
	const IrxLogHook hook = hleFindIrxLogHook(name, index);
	if (hook)
		hook();
	return handler ? handler() : 0;
}

size_t hleReadGuestText(uint32_t addr, char* out, size_t max)
{
	size_t n = 0;
	while (n + 1 < max)
	{
		const uint8_t* p = iopGetReadPointer(addr + uint32_t(n));
		if (!p || *p == 0)
			break;
		out[n++] = char(*p);
	}
	if (max)
		out[n] = 0;
	return n;
}

namespace
{
// Appends text to the output, cutting at its end.
void appendOut(char* out, size_t outSize, size_t& len, const char* text, size_t n)
{
	if (len + 1 >= outSize)
		return;
	if (n > outSize - 1 - len)
		n = outSize - 1 - len;
	std::memcpy(out + len, text, n);
	len += n;
	out[len] = 0;
}

void appendChar(char* directive, char c)
{
	const size_t n = std::strlen(directive);
	directive[n] = c;
	directive[n + 1] = 0;
}

// A directive's flags as the C library gets them: digits and at most one '.', widths bounded.
bool cleanDirective(const char* collected, size_t n, bool allowPrecision, char* directive, size_t directiveSize)
{
	size_t o = 0;
	directive[o++] = '%';
	bool dot = false;
	unsigned number = 0;
	for (size_t i = 1; i < n; i++)
	{
		const char c = collected[i];
		if (c == 'l')
			continue;
		if (c == '.')
		{
			if (dot || !allowPrecision)
				continue;
			dot = true;
			number = 0;
		}
		else
		{
			number = number * 10 + unsigned(c - '0');
			if (number > 1023)
				return false;
		}
		if (o + 3 >= directiveSize)
			return false;
		directive[o++] = c;
	}
	directive[o] = 0;
	return true;
}
}

size_t hleFormatKprintf(uint32_t fmtAddr, uint32_t argsAddr, char* out, size_t outSize)
{
	char fmt[1024];
	const size_t fmtLen = hleReadGuestText(fmtAddr, fmt, sizeof(fmt));
	size_t len = 0;
	out[0] = 0;
	uint32_t argOffset = 4;
	auto nextArg = [&]() {
		uint32_t v = 0;
		readWord(argsAddr + argOffset, v);
		argOffset += 4;
		return v;
	};
	for (size_t i = 0; i < fmtLen; i++)
	{
		if (fmt[i] != '%')
		{
			appendOut(out, outSize, len, &fmt[i], 1);
			continue;
		}
		const size_t start = i++;
		while (i < fmtLen && (fmt[i] == '.' || fmt[i] == 'l' || (fmt[i] >= '0' && fmt[i] <= '9')))
			i++;
		if (i >= fmtLen)
			break;
		const char c = fmt[i];
		char directive[48];
		char piece[1100];
		int n = -1;
		switch (c)
		{
			case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'D': case 'O':
			{
				const uint32_t v = nextArg();
				if (!cleanDirective(&fmt[start], i - start, true, directive, sizeof(directive) - 2))
					break;
				const char conv = c == 'D' ? 'd' : c == 'O' ? 'o' : c;
				appendChar(directive, conv);
				n = (conv == 'd' || conv == 'i') ? std::snprintf(piece, sizeof(piece), directive, int(v))
												 : std::snprintf(piece, sizeof(piece), directive, unsigned(v));
				break;
			}
			case 'p':
			{
				const uint32_t v = nextArg();
				if (cleanDirective(&fmt[start], i - start, false, directive, sizeof(directive) - 2))
					n = std::snprintf(piece, sizeof(piece), std::strcat(directive, "p"), reinterpret_cast<void*>(uintptr_t(v)));
				break;
			}
			case 'c':
			{
				const uint32_t v = nextArg();
				if (cleanDirective(&fmt[start], i - start, false, directive, sizeof(directive) - 2))
					n = std::snprintf(piece, sizeof(piece), std::strcat(directive, "c"), int(uint8_t(v)));
				break;
			}
			case 's':
			{
				char text[1024];
				hleReadGuestText(nextArg(), text, sizeof(text));
				if (cleanDirective(&fmt[start], i - start, true, directive, sizeof(directive) - 2))
					n = std::snprintf(piece, sizeof(piece), std::strcat(directive, "s"), text);
				break;
			}
			case 'f': case 'F': case 'a': case 'A': case 'e': case 'E': case 'g': case 'G':
			{
				const uint32_t v = nextArg();
				const double d = (c == 'f' || c == 'F') ? double(float(v)) : double(v);
				if (!cleanDirective(&fmt[start], i - start, true, directive, sizeof(directive) - 2))
					break;
				appendChar(directive, c);
				n = std::snprintf(piece, sizeof(piece), directive, d);
				break;
			}
			case '%':
				appendOut(out, outSize, len, "%", 1);
				break;
			default:
				break;
		}
		if (n > 0)
			appendOut(out, outSize, len, piece, size_t(n) < sizeof(piece) ? size_t(n) : sizeof(piece) - 1);
	}
	return len;
}

int hleKprintf()
{
	const uint32_t sp = gpr(RegSp);
	iopMemStore32(sp, gpr(RegA0));
	iopMemStore32(sp + 4, gpr(RegA1));
	iopMemStore32(sp + 8, gpr(RegA2));
	iopMemStore32(sp + 12, gpr(RegA3));
	iopRegs.pc = gpr(RegRa);
	if (ConsoleLogIOPout.IsActive())
	{
		char text[1024];
		const size_t n = hleFormatKprintf(gpr(RegA0), sp, text, sizeof(text));
		writeIopText(text, n);
	}
	return 1;
}

int hleHostOpen()
{
	if (!hleHostFsServed())
		return 0;
	char path[HostRootSize];
	const size_t n = hleReadGuestText(gpr(RegA0), path, sizeof(path));
	if (!hleIsHostDevicePath(path) || !hleHostRootSet())
		return 0;
	if (n + 1 >= sizeof(path))
	{
		// Longer than the path buffer: refused.
		gpr(RegV0) = uint32_t(HostErrIo);
		return handled();
	}
	if (hleHostOpenCount() >= HostHandleCount)
	{
		gpr(RegV0) = uint32_t(HostErrMFile);
		return handled();
	}
	HostFile* file;
	const int32_t err = hleHostFileOpen(path, gpr(RegA1), file);
	gpr(RegV0) = uint32_t(err < 0 ? err : hleHostFdAlloc(file));
	return handled();
}

int hleHostClose()
{
	const int32_t handle = int32_t(gpr(RegA0));
	if (!hleHostFdLookup(handle))
		return 0;
	hleHostFdClose(handle);
	gpr(RegV0) = 0;
	return handled();
}

int hleHostRead()
{
	HostFile* file = hleHostFdLookup(int32_t(gpr(RegA0)));
	const uint32_t addr = gpr(RegA1), count = gpr(RegA2);
	if (!file || !rangeMapped(iopPageWriteTable, addr, count))
		return 0;
	gpr(RegV0) = uint32_t(pageTransfer(iopPageWriteTable, addr, count, [file](uint8_t* p, uint32_t n) {
		return file->read(p, n);
	}));
	if (count)
		iopCpu->Clear(addr & ~3u, uint32_t((uint64_t(count) + (addr & 3) + 3) / 4));
	return handled();
}

int hleHostWrite()
{
	const int32_t handle = int32_t(gpr(RegA0));
	const uint32_t addr = gpr(RegA1), count = gpr(RegA2);
	if (handle == 1)
	{
		if (ConsoleLogIOPout.IsActive())
		{
			char text[4096];
			const size_t n = hleReadGuestText(addr, text, std::min<size_t>(sizeof(text), size_t(count) + 1));
			writeIopText(text, n);
		}
		gpr(RegV0) = count;
		return handled();
	}
	HostFile* file = hleHostFdLookup(handle);
	if (!file || !rangeMapped(iopPageReadTable, addr, count))
		return 0;
	gpr(RegV0) = uint32_t(pageTransfer(iopPageReadTable, addr, count, [file](uint8_t* p, uint32_t n) {
		return file->write(p, n);
	}));
	return handled();
}

int hleHostLseek()
{
	HostFile* file = hleHostFdLookup(int32_t(gpr(RegA0)));
	if (!file)
		return 0;
	gpr(RegV0) = uint32_t(file->lseek(int32_t(gpr(RegA1)), int32_t(gpr(RegA2))));
	return handled();
}

void hleLogRegisterLibraryEntries()
{
	if (!DiagConsoleEnabled)
		return;
	char name[9];
	if (readName8(gpr(RegA0) + 12, name))
		DiagConsole.PrintLineColored(6, "RegisterLibraryEntries: %8.8s", name);
}

void hleLogRegisterIntrHandler()
{
	if (!DiagConsoleEnabled)
		return;
	const uint32_t intr = gpr(RegA0);
	const char* name = intr < sizeof(intrNames) / sizeof(intrNames[0]) ? intrNames[intr] : "";
	DiagConsole.PrintLineColored(6, "RegisterIntrHandler: intr %s, handler %x", name, gpr(RegA2));
}

void hleLogRegisterRpc()
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(6, "sifcmd sceSifRegisterRpc: rpc_id %x", gpr(RegA1));
}
