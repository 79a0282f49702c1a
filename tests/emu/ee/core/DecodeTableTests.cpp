// The decode tables against binutils: every assigned slot decodes to the record that the
// R5900 disassembler of objdump names for the same word, and unassigned slots to the unknown
// records where objdump knows no R5900 instruction either.

#include "ee/R5900OpcodeTables.h"
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
	constexpr uint32_t RS = 0x1fu << 21, RT = 0x1fu << 16, RD = 0x1fu << 11, SA = 0x1fu << 6;

	// Values are not masked, so each must stay below 32 or it spills into the next field. For
	// example, fields(1, 2, 3, 4) gives 0x00221900.
	constexpr uint32_t fields(uint32_t rs, uint32_t rt, uint32_t rd = 0, uint32_t sa = 0)
	{
		return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6);
	}

	// One row per decode table. The tests OR word(slot) with operands, so operands must leave the
	// selecting bits at zero; REGIMM, for instance, selects by rt and therefore fills in only rs.
	struct TableDesc
	{
		const char* name;
		const R5900Opcode* slots;
		// Must equal the length of the table, because the tests index slots from 0 to count - 1.
		uint32_t count;
		const char* unknownName;
		uint32_t (*word)(uint32_t slot);  // the slot's selecting bits
		uint32_t operands;                // register fields filled in
	};

	const std::vector<TableDesc>& tables()
	{
		// Each lambda rebuilds the path from the primary table down to the slot. MMI0 slot 0 gives
		// 0x70000008, and its operands turn that into 0x70221808, which objdump prints as paddw
		// v1,at,v0.
		static const std::vector<TableDesc> list = {
			{"primary", eeTablePrimary.data(), 64, "Unknown", [](uint32_t s) { return s << 26 | 0x10; }, fields(1, 2, 3, 4)},
			{"SPECIAL", eeTableSpecial.data(), 64, "Unknown", [](uint32_t s) { return s; }, fields(1, 2, 3, 4)},
			{"REGIMM", eeTableRegimm.data(), 32, "Unknown", [](uint32_t s) { return 1u << 26 | s << 16 | 0x10; }, fields(1, 0)},
			{"MMI", eeTableMmi.data(), 64, "MMI_Unknown", [](uint32_t s) { return 28u << 26 | s; }, fields(1, 2, 3, 4)},
			{"MMI0", eeTableMmi0.data(), 32, "MMI_Unknown", [](uint32_t s) { return 28u << 26 | s << 6 | 8; }, fields(1, 2, 3)},
			{"MMI1", eeTableMmi1.data(), 32, "MMI_Unknown", [](uint32_t s) { return 28u << 26 | s << 6 | 40; }, fields(1, 2, 3)},
			{"MMI2", eeTableMmi2.data(), 32, "MMI_Unknown", [](uint32_t s) { return 28u << 26 | s << 6 | 9; }, fields(1, 2, 3)},
			{"MMI3", eeTableMmi3.data(), 32, "MMI_Unknown", [](uint32_t s) { return 28u << 26 | s << 6 | 41; }, fields(1, 2, 3)},
			{"COP0", eeTableCop0.data(), 32, "COP0_Unknown", [](uint32_t s) { return 16u << 26 | s << 21; }, fields(0, 2, 12)},
			{"COP0_BC0", eeTableCop0Bc0.data(), 32, "COP0_Unknown", [](uint32_t s) { return 16u << 26 | 8u << 21 | s << 16 | 0x10; }, 0},
			{"COP0_C0", eeTableCop0C0.data(), 64, "COP0_Unknown", [](uint32_t s) { return 16u << 26 | 16u << 21 | s; }, 0},
			{"COP1", eeTableCop1.data(), 32, "COP1_Unknown", [](uint32_t s) { return 17u << 26 | s << 21; }, fields(0, 2, 3)},
			{"COP1_BC1", eeTableCop1Bc1.data(), 32, "COP1_Unknown", [](uint32_t s) { return 17u << 26 | 8u << 21 | s << 16 | 0x10; }, 0},
			{"COP1_S", eeTableCop1S.data(), 64, "COP1_Unknown", [](uint32_t s) { return 17u << 26 | 16u << 21 | s; }, fields(0, 1, 2, 3)},
			{"COP1_W", eeTableCop1W.data(), 64, "COP1_Unknown", [](uint32_t s) { return 17u << 26 | 20u << 21 | s; }, fields(0, 1, 2, 3)},
		};
		return list;
	}

	// Fields that binutils requires to be zero for a mnemonic.
	uint32_t zeroFields(const std::string& name)
	{
		// Built once, on the first call, by a lambda that is invoked on the spot.
		static const std::map<std::string, uint32_t> masks = [] {
			std::map<std::string, uint32_t> m;
			// Splits a list at single spaces. Masks are ORed in, so a name that appears in several
			// lists collects all of their fields.
			auto add = [&m](const char* names, uint32_t mask) {
				std::string all(names);
				size_t pos = 0;
				while (pos < all.size())
				{
					const size_t end = all.find(' ', pos);
					m[all.substr(pos, end - pos)] |= mask;
					// After the last name find returns npos, and moving pos to the end stops the
					// loop instead of letting npos + 1 wrap to 0.
					pos = end == std::string::npos ? all.size() : end + 1;
				}
			};
			add("BLEZ BGTZ BLEZL BGTZL", RT);
			add("LUI", RS);
			// Shifts by a constant take their operand from rt and the amount from sa, which leaves
			// rs unused.
			add("SLL SRL SRA DSLL DSRL DSRA DSLL32 DSRL32 DSRA32", RS);
			add("SLLV SRLV SRAV DSLLV DSRLV DSRAV MOVZ MOVN MULT MULTU ADD ADDU SUB SUBU AND OR XOR NOR "
				"SLT SLTU DADD DADDU DSUB DSUBU", SA);
			// Only rs survives for JR: 0x00221900 loses rt, rd and sa, so the word tested is
			// 0x00200008.
			add("JR", RT | RD | SA);
			add("JALR", RT | SA);
			add("SYNC", RS | RT | RD | SA);
			add("MFHI MFLO MFSA", RS | RT | SA);
			add("MTHI MTLO MTSA", RT | RD | SA);
			add("DIV DIVU", RD | SA);
			add("MADD MADDU MULT1 MULTU1 MADD1 MADDU1", SA);
			add("PLZCW", RT | SA);
			// Clearing sa also picks the LW form of PMFHL, which is why recordNameOf maps PMFHL_LW
			// back to the plain name. PMTHL below works the same way.
			add("MFHI1 MFLO1 PMFHL", RS | RT | SA);
			add("MTHI1 MTLO1 PMTHL", RT | RD | SA);
			add("DIV1 DIVU1", RD | SA);
			add("PSLLH PSRLH PSRAH PSLLW PSRLW PSRAW", RS);
			add("PEXT5 PPAC5 PABSW PABSH PEXEH PREVH PEXEW PROT3W PEXCH PCPYH PEXCW", RS);
			add("PMFHI PMFLO", RS | RT);
			add("PMTHI PMTLO", RT | RD);
			add("PDIVW PDIVBW PDIVUW", RD);
			add("SQRT_S ABS_S MOV_S NEG_S CVT_W CVT_S", RT);
			// These write the accumulator or the condition flag, not a destination register, so
			// the field at sa has to be zero.
			add("ADDA_S SUBA_S MULA_S MADDA_S MSUBA_S C_F C_EQ C_LT C_LE", SA);
			return m;
		}();
		const auto it = masks.find(name);
		// A name without an entry has no restricted fields and keeps all of its operands.
		return it == masks.end() ? 0 : it->second;
	}

	// objdump's spelling, upper-cased with '.' as '_', to the records' names where they differ.
	std::string recordNameOf(std::string objdumpName)
	{
		// The cast to unsigned char is needed because toupper is undefined for negative char
		// values.
		for (char& c : objdumpName)
			c = c == '.' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
		// Looked up after the spelling change, so keys are in upper case with underscores: c.eq.s
		// becomes C_EQ_S and then C_EQ, while add.s becomes ADD_S and passes through unchanged.
		static const std::map<std::string, std::string> renames = {
			{"PMFHL_LW", "PMFHL"}, {"PMTHL_LW", "PMTHL"}, {"TRUNC_W_S", "CVT_W"}, {"CVT_S_W", "CVT_S"},
			{"C_F_S", "C_F"}, {"C_EQ_S", "C_EQ"}, {"C_LT_S", "C_LT"}, {"C_LE_S", "C_LE"},
		};
		const auto it = renames.find(objdumpName);
		return it == renames.end() ? objdumpName : it->second;
	}

	// Mnemonics objdump prints for the given words, in order.
	std::vector<std::string> objdumpMnemonics(const std::vector<uint32_t>& words)
	{
		const TempFolder folder("/tmp", "quarn-decode");
		EXPECT_FALSE(folder.path.empty());
		std::vector<uint8_t> bytes;
		// Low byte first, to match the -EL option: 0x70221808 is stored as 08 18 22 70.
		for (uint32_t w : words)
			for (int shift = 0; shift < 32; shift += 8)
				bytes.push_back(static_cast<uint8_t>(w >> shift));
		const std::string path = folder.File("words.bin");
		EXPECT_TRUE(writeFileBytes(path, bytes));
		// The file is raw words without headers, so the format, the machine and the byte order all
		// have to be given on the command line.
		std::istringstream listing(commandOutput("mipsel-linux-gnu-objdump -D -b binary -m mips:5900 -EL " + shellQuote(path)));
		std::vector<std::string> names;
		std::string line;
		while (std::getline(listing, line))
		{
			// "   1c:\t70221808 \tpaddw\tv1,at,v0"
			const size_t tab1 = line.find('\t');
			const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
			// Keeps only lines with an address, a colon and two tabs, which drops the headings.
			// The test for tab1 == 0 must come before the look at tab1 - 1.
			if (tab2 == std::string::npos || tab1 == 0 || line[tab1 - 1] != ':')
				continue;
			const std::string rest = line.substr(tab2 + 1);
			// An instruction without operands has no separator after its name; find_first_of then
			// returns npos and the whole rest is taken.
			names.push_back(rest.substr(0, rest.find_first_of("\t ")));
		}
		return names;
	}

	// A selector record names no instruction; it passes decoding on to a subtable.
	bool isSelector(const R5900Opcode& op) { return op.selectSub != nullptr; }
} // namespace

TEST(DecodeTables, AssignedSlotsMatchBinutilsNames)
{
	struct Case
	{
		std::string table;
		uint32_t slot;
		uint32_t word;
		std::string name;
	};
	std::vector<Case> cases;
	for (const TableDesc& t : tables())
	{
		for (uint32_t s = 0; s < t.count; ++s)
		{
			const R5900Opcode& op = t.slots[s];
			const std::string name = op.mnemonic;
			// COP2 is one record for the whole coprocessor; binutils names its many forms.
			if (isSelector(op) || name == t.unknownName || name == "COP2")
				continue;
			// Operands are nonzero where allowed, so a decoder that wrongly looks at a register
			// field is noticed, and zeroed where binutils would otherwise reject the word.
			cases.push_back({t.name, s, t.word(s) | (t.operands & ~zeroFields(name)), name});
		}
	}

	std::vector<uint32_t> words;
	for (const Case& c : cases)
		words.push_back(c.word);
	// One objdump run handles all words, and results are matched to cases purely by position.
	const std::vector<std::string> names = objdumpMnemonics(words);
	// Has to be fatal, since the loop below indexes names by case number and a dropped line would
	// shift every later comparison.
	ASSERT_EQ(names.size(), cases.size()) << "objdump output not understood";

	std::set<std::string> seen;
	for (size_t i = 0; i < cases.size(); ++i)
	{
		const Case& c = cases[i];
		SCOPED_TRACE(c.table + " slot " + std::to_string(c.slot));
		EXPECT_EQ(recordNameOf(names[i]), c.name) << std::hex << "word 0x" << c.word;
		// The full walk from the primary table reaches this very record.
		EXPECT_EQ(std::string(eeDecodeOpcode(c.word)->mnemonic), c.name);
		// The set spans all tables, so a mnemonic repeated in a different table fails too.
		EXPECT_TRUE(seen.insert(c.name).second) << c.name << " stands in two slots";
	}
	// Every instruction but COP2 has exactly one slot.
	EXPECT_EQ(seen.size(), 259u);
}

TEST(DecodeTables, UnassignedSlotsAreUnknownWhereBinutilsKnowsNoInstruction)
{
	// Encodings binutils decodes for other MIPS parts that the R5900 tables leave unassigned.
	const std::set<std::string> elsewhere = {"primary/29", "COP0/2", "COP0/6", "COP0_C0/32"};
	std::vector<uint32_t> words;
	std::vector<std::string> where;
	for (const TableDesc& t : tables())
	{
		for (uint32_t s = 0; s < t.count; ++s)
		{
			const R5900Opcode& op = t.slots[s];
			if (std::string(op.mnemonic) != t.unknownName)
				continue;
			const std::string key = std::string(t.name) + "/" + std::to_string(s);
			// Decoding from the primary table must end in the same routine as the slot itself.
			// This runs before the skip, so the slots listed in elsewhere are checked as well.
			EXPECT_EQ(op.interpRoutine, eeDecodeOpcode(t.word(s) | t.operands)->interpRoutine) << key;
			if (elsewhere.count(key))
				continue;
			words.push_back(t.word(s) | t.operands);
			where.push_back(key);
		}
	}
	const std::vector<std::string> names = objdumpMnemonics(words);
	ASSERT_EQ(names.size(), words.size());
	// objdump prints .word for data it cannot decode, and c0 or c1 for a generic coprocessor
	// operation that has no name of its own.
	for (size_t i = 0; i < names.size(); ++i)
		EXPECT_TRUE(names[i] == ".word" || names[i] == "c0" || names[i] == "c1")
			<< where[i] << " is " << names[i] << " to binutils";
}

TEST(DecodeTables, RecordShapes)
{
	for (const TableDesc& t : tables())
	{
		for (uint32_t s = 0; s < t.count; ++s)
		{
			const R5900Opcode& op = t.slots[s];
			SCOPED_TRACE(std::string(t.name) + " slot " + std::to_string(s));
			// A zero at index 15 guarantees that the strlen below ends within the array.
			EXPECT_EQ(op.mnemonic[15], '\0');
			EXPECT_LE(std::strlen(op.mnemonic), 12u);
			if (isSelector(op))
			{
				// Selectors are never executed themselves, so they carry neither cost nor routine.
				// Every other record, the unknown ones included, needs both.
				EXPECT_EQ(op.costEighths, 0);
				EXPECT_EQ(op.interpRoutine, nullptr);
			}
			else
			{
				EXPECT_NE(op.interpRoutine, nullptr);
				EXPECT_GT(op.costEighths, 0);
			}
		}
	}
}

TEST(DecodeTables, SelectorsLeadToTheirTables)
{
	struct Case
	{
		uint32_t word;
		const char* name;
	};
	// Each word exercises a whole path. 0x41030000 goes through primary slot 16 and COP0 slot 8 to
	// COP0_BC0 slot 3, which is BC0TL.
	const Case cases[] = {
		{0x00000000, "SLL"},                      // primary 0, SPECIAL 0
		{0x70000008 | (0u << 6), "PADDW"},        // MMI slot 8 is MMI0
		{0x70000009 | (0u << 6), "PMADDW"},       // slot 9 is MMI2
		{0x70000028 | (1u << 6), "PABSW"},        // slot 40 is MMI1
		{0x70000029 | (0u << 6), "PMADDUW"},      // slot 41 is MMI3
		{0x41000000, "BC0F"},  {0x41030000, "BC0TL"}, {0x41040000, "COP0_Unknown"},
		{0x46000024, "CVT_W"}, {0x46800020, "CVT_S"}, {0x46800000, "COP1_Unknown"},
		{0x4C000000, "Unknown"}, {0x00000035, "Unknown"}, {0x04040000, "Unknown"},
		{0x70000005, "MMI_Unknown"}, {0x42000003, "COP0_Unknown"}, {0x45040000, "COP1_Unknown"},
	};
	for (const Case& c : cases)
		EXPECT_STREQ(eeDecodeOpcode(c.word)->mnemonic, c.name) << std::hex << c.word;
}

TEST(DecodeTables, CostsInEighths)
{
	// Costs are in eighths, so 9 stands for 1.125 and 112 for 14.
	const std::pair<int, const char*> groups[] = {
		{7, "MFC0 MTC0 TLBR TLBWI TLBWR TLBP ERET EI DI MFC1 CFC1 MTC1 CTC1 ADD_S SUB_S ABS_S MOV_S NEG_S "
			"ADDA_S SUBA_S CVT_W MAX_S MIN_S C_F C_EQ C_LT C_LE CVT_S"},
		{9, "J JAL JR JALR ADDI ADDIU SLTI SLTIU ANDI ORI XORI LUI DADDI DADDIU COP2 CACHE PREF SLL SRL SRA "
			"SLLV SRLV SRAV MOVZ MOVN SYSCALL BREAK SYNC MFHI MTHI MFLO MTLO DSLLV DSRLV DSRAV ADD ADDU SUB "
			"SUBU AND OR XOR NOR MFSA MTSA SLT SLTU DADD DADDU DSUB DSUBU DSLL DSRL DSRA DSLL32 DSRL32 DSRA32 "
			"MTSAB MTSAH MFHI1 MTHI1 MFLO1 MTLO1 Unknown MMI_Unknown COP0_Unknown COP1_Unknown"},
		{11, "BEQ BNE BLEZ BGTZ BEQL BNEL BLEZL BGTZL BLTZ BGEZ BLTZL BGEZL BLTZAL BGEZAL BLTZALL BGEZALL "
			"BC0F BC0T BC0FL BC0TL BC1F BC1T BC1FL BC1TL TGE TGEU TLT TLTU TEQ TNE TGEI TGEIU TLTI TLTIU TEQI TNEI"},
		{14, "LDL LDR LQ SQ LB LH LWL LW LBU LHU LWR LWU SB SH SWL SW SDL SDR SWR LD SD LWC1 SWC1 LQC2 SQC2 "
			"PLZCW PMFHL PMTHL PSLLH PSRLH PSRAH PSLLW PSRLW PSRAW PADDW PSUBW PCGTW PMAXW PADDH PSUBH PCGTH "
			"PMAXH PADDB PSUBB PCGTB PADDSW PSUBSW PEXTLW PPACW PADDSH PSUBSH PEXTLH PPACH PADDSB PSUBSB "
			"PEXTLB PPACB PEXT5 PPAC5 PABSW PCEQW PMINW PADSBH PABSH PCEQH PMINH PCEQB PADDUW PSUBUW PEXTUW "
			"PADDUH PSUBUH PEXTUH PADDUB PSUBUB PEXTUB QFSRV PSLLVW PSRLVW PINTH PCPYLD PAND PXOR PEXEH PREVH "
			"PEXEW PROT3W PSRAVW PMTHI PMTLO PINTEH PCPYUD POR PNOR PEXCH PCPYH PEXCW"},
		{16, "MULT MULTU MADD MADDU MULT1 MULTU1 MADD1 MADDU1"},
		{24, "PMADDW PMSUBW PMFHI PMFLO PMULTW PMADDH PHMADH PMSUBH PHMSBH PMULTH PMADDUW PMULTUW"},
		{32, "MUL_S MULA_S MADD_S MSUB_S MADDA_S MSUBA_S"},
		{48, "DIV_S SQRT_S"},
		{64, "RSQRT_S"},
		{112, "DIV DIVU DIV1 DIVU1"},
		{176, "PDIVW PDIVBW PDIVUW"},
	};
	std::map<std::string, int> expected;
	for (const auto& g : groups)
	{
		std::string all(g.second);
		for (size_t pos = 0; pos < all.size();)
		{
			const size_t end = all.find(' ', pos);
			// Plain assignment: a name listed in two groups would silently keep the later cost.
			expected[all.substr(pos, end - pos)] = g.first;
			pos = end == std::string::npos ? all.size() : end + 1;
		}
	}
	std::set<std::string> checked;
	for (const TableDesc& t : tables())
	{
		for (uint32_t s = 0; s < t.count; ++s)
		{
			const R5900Opcode& op = t.slots[s];
			if (isSelector(op))
				continue;
			const auto it = expected.find(op.mnemonic);
			// Fatal, because the next line dereferences the iterator.
			ASSERT_NE(it, expected.end()) << op.mnemonic << " has no cost row";
			EXPECT_EQ(op.costEighths, it->second) << op.mnemonic;
			checked.insert(op.mnemonic);
		}
	}
	// Everything in checked was found in expected, so equal sizes mean equal sets. Unknown records
	// fill many slots but count once per name.
	EXPECT_EQ(checked.size(), expected.size()) << "a cost row names no record";
}
