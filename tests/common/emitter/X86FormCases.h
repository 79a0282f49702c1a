// Instruction forms whose bytes must equal what GNU as assembles for the same text.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct X86FormCase
{
	std::string Asm; // Intel syntax, no register prefix
	std::function<void()> Emit;
};

const std::vector<X86FormCase>& x86FormCases();
