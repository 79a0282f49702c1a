// EE instruction line with register values: the mnemonic and the current value of every
// register the instruction names (EE, FPU and VU0 register files), for watching the machine
// run. Branch and jump targets are taken from the EE's current program counter. Every entry
// replaces the text in out.
#pragma once

#include <cstdint>
#include <string>

extern const char* const eeRegDisasmGprNames[32];
extern const char* const eeRegDisasmCop0Names[32];
extern const char* const eeRegDisasmFprNames[32];
extern const char* const eeRegDisasmFcrNames[32];

// The whole word: the primary opcode map of the instruction records, then the group entries.
void eeDisasmWithRegsWord(std::string& out, uint32_t code);

// Group entries (SPECIAL by funct, REGIMM by rt, COP0/COP1/COP2 by rs, MMI by funct).
void eeDisasmWithRegs(std::string& out, uint32_t code);
void eeDisasmWithRegsRegimm(std::string& out, uint32_t code);
void eeDisasmWithRegsCop0(std::string& out, uint32_t code);
void eeDisasmWithRegsCop1(std::string& out, uint32_t code);
void eeDisasmWithRegsCop2(std::string& out, uint32_t code);
void eeDisasmWithRegsMmi(std::string& out, uint32_t code);
