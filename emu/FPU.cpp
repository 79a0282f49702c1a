// Stub routines until the implementation lands.
#include "R5900OpcodeTables.h"

namespace R5900Interp
{
// Gives the COP1 interpreter entry points empty bodies: an instruction that reaches one changes no
// register, memory or condition flag, and the BC1 branches leave the program counter alone.
void MFC1() {}
void CFC1() {}
void MTC1() {}
void CTC1() {}
void LWC1() {}
void SWC1() {}
void BC1F() {}
void BC1T() {}
void BC1FL() {}
void BC1TL() {}
void ADD_S() {}
void SUB_S() {}
void MUL_S() {}
void DIV_S() {}
void SQRT_S() {}
void ABS_S() {}
void MOV_S() {}
void NEG_S() {}
void RSQRT_S() {}
void ADDA_S() {}
void SUBA_S() {}
void MULA_S() {}
void MADD_S() {}
void MSUB_S() {}
void MADDA_S() {}
void MSUBA_S() {}
void CVT_W() {}
void MAX_S() {}
void MIN_S() {}
void C_F() {}
void C_EQ() {}
void C_LT() {}
void C_LE() {}
void CVT_S() {}
} // namespace R5900Interp
