// Fixed-point decimal numbers of frame rates, speed scalars and zoom: Value is the number times
// Precision (the system uses hundredths).
#pragma once

#include "Utilities/Exceptions.h"
#include "Utilities/StringUtils.h"

#include <cstdint>
#include <limits>

template <int Precision>
struct FixedInt
{
	static_assert(Precision > 0 && Precision <= 100000, "scale must fit the fraction digits");

	int32_t Value = 0;

	FixedInt() = default;

	static FixedInt FromRaw(int32_t value)
	{
		FixedInt f;
		f.Value = value;
		return f;
	}

	bool operator==(const FixedInt& other) const { return Value == other.Value; }
	bool operator!=(const FixedInt& other) const { return Value != other.Value; }
	bool operator<(const FixedInt& other) const { return Value < other.Value; }

	// "%d.%02d" (for scale 100); negatives carry the sign once: -150 is "-1.50".
	wxString ToString() const
	{
		const int64_t v = Value;
		const uint64_t magnitude = uint64_t(v < 0 ? -v : v);
		return wxString::Format(L"%s%llu.%0*llu", v < 0 ? L"-" : L"", (unsigned long long)(magnitude / Precision),
			FractionDigits(), (unsigned long long)(magnitude % Precision));
	}

	// Nearest whole number, halves rounded up.
	int32_t ToIntRounded() const
	{
		const int64_t shifted = int64_t(Value) + Precision / 2;
		return int32_t(shifted >= 0 ? shifted / Precision : -((-shifted + Precision - 1) / Precision));
	}

	int32_t Scale(int32_t x) const { return int32_t(int64_t(x) * Value / Precision); }

	// Value * Precision / x in 64 bits, clamped to 32 bits; 0 for x = 0.
	int32_t DivideInto(int32_t x) const
	{
		if (x == 0)
			return 0;
		const int64_t q = int64_t(Value) * Precision / x;
		if (q > std::numeric_limits<int32_t>::max())
			return std::numeric_limits<int32_t>::max();
		if (q < std::numeric_limits<int32_t>::min())
			return std::numeric_limits<int32_t>::min();
		return int32_t(q);
	}

	// Whole part, then at most five fraction digits (further digits are cut). A minus sign makes
	// the whole number negative, fraction included ("-1.50" is -1.5, "-.5" is -0.5).
	static FixedInt FromString(const wxString& text)
	{
		const size_t dot = text.find(L'.');
		wxString whole = text.substr(0, dot);
		const wxString fraction = dot == wxString::npos ? wxString() : text.substr(dot + 1, 5);

		int32_t w = 0;
		bool negative = false;
		const wxString sign = wxString(whole).Trim(false);
		if (sign == L"-" || sign == L"+")
			negative = sign == L"-";
		else if (!whole.empty())
		{
			if (!parseDecimalInt32(whole, w))
				Fail();
			negative = sign.StartsWith(L"-");
		}

		int64_t f = 0, unit = 1;
		for (wxUniChar c : fraction)
		{
			if (c < '0' || c > '9')
				Fail();
			f = f * 10 + (c - '0');
			unit *= 10;
		}
		const int64_t part = f * Precision / unit;
		const int64_t value = int64_t(w) * Precision + (negative ? -part : part);
		if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
			Fail();
		return FromRaw(int32_t(value));
	}

private:
	static int FractionDigits()
	{
		int digits = 0;
		for (int p = Precision; p > 1; p /= 10)
			digits++;
		return digits;
	}

	[[noreturn]] static void Fail()
	{
		throw Exception::ParseError().SetDiagMessage(wxString::Format(L"Parse error on FixedInt<%d>::FromString", Precision));
	}
};

using Fixed100 = FixedInt<100>;
