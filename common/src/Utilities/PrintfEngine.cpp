// The narrow printf engine: a character-by-character interpreter of a printf format that
// appends to a std::string, with its own decimal converter for floating point.
#include "Utilities/FastFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Expands a format in one pass: plain characters are copied, and each % specification is parsed
// into flag bits, width, precision and qualifier before its argument is fetched and passed to a
// helper. Integers go to appendNumber; floating point goes through appendFloat and floatDigits to
// cvt, which produces the digits. The helpers append to the same string, so earlier content stays.
// Argument types follow this engine's own rules, not the C library's: among integers only the L
// qualifier reads 64 bits, while l and h still read 32.
enum : unsigned
{
	FlagLeft = 1,
	FlagPlus = 2,
	FlagSpace = 4,
	FlagSpecial = 8,
	FlagZeroPad = 16,
	FlagUpper = 32,
	FlagSigned = 64,
};

// Digits of the decimal converter; precisions beyond it are cut without rounding.
constexpr int CvtBufSize = 350;

void appendPadded(std::string& out, const char* text, size_t len, int width, unsigned flags)
{
	// Width is a minimum counted in bytes; longer text is not cut.
	const int pad = width > int(len) ? width - int(len) : 0;
	if (!(flags & FlagLeft))
		out.append(size_t(pad), ' ');
	out.append(text, len);
	if (flags & FlagLeft)
		out.append(size_t(pad), ' ');
}

void appendText(std::string& out, const char* text, int width, int precision, unsigned flags)
{
	if (!text)
		text = "<NULL>";
	// With a precision, no byte beyond it is read, so such text needs no terminator.
	const size_t len = precision >= 0 ? strnlen(text, size_t(precision)) : std::strlen(text);
	appendPadded(out, text, len, width, flags);
}

// size is the width still to be filled. Sign, prefix and digits are taken off first, and the rest
// is written in one of three places: spaces in front, zeros after the sign and prefix, or spaces
// at the end. For 42 with %+06d, 6 - 1 - 2 leaves three zeros and gives +00042. A width of -1
// leaves all padding loops idle.
void appendNumber(std::string& out, uint64_t num, bool negative, int base, int size, int precision, unsigned flags)
{
	const char* digits = (flags & FlagUpper) ? "0123456789ABCDEF" : "0123456789abcdef";
	if (flags & FlagLeft)
		flags &= ~FlagZeroPad;
	const char pad = (flags & FlagZeroPad) ? '0' : ' ';

	char sign = 0;
	if (flags & FlagSigned)
	{
		if (negative)
			sign = '-';
		else if (flags & FlagPlus)
			sign = '+';
		else if (flags & FlagSpace)
			sign = ' ';
		if (sign)
			--size;
	}
	if (flags & FlagSpecial)
		size -= base == 16 ? 2 : base == 8 ? 1 : 0;

	// Digits are collected in reverse, lowest first. The smallest base used is 8, where 64 bits
	// need 22 digits.
	char tmp[66];
	int i = 0;
	// The loop below yields nothing for zero, so its digit is set here, even with precision 0.
	if (num == 0)
		tmp[i++] = '0';
	while (num != 0)
	{
		tmp[i++] = digits[num % unsigned(base)];
		num /= unsigned(base);
	}
	// From here precision is the number of digits to print, including leading zeros.
	if (i > precision)
		precision = i;
	size -= precision;

	if (!(flags & (FlagZeroPad | FlagLeft)))
		while (size-- > 0)
			out += ' ';
	if (sign)
		out += sign;
	if (flags & FlagSpecial)
	{
		if (base == 8)
			out += '0';
		else if (base == 16)
			out += "0x";
	}
	if (!(flags & FlagLeft))
		while (size-- > 0)
			out += pad;
	while (i < precision--)
		out += '0';
	while (i-- > 0)
		out += tmp[i];
	while (size-- > 0)
		out += ' ';
}

// Decimal digits of arg: eflag asks for ndigits significant digits, otherwise ndigits digits
// after the point. decpt is the position of the point relative to the first digit.
char* cvt(double arg, int ndigits, int* decpt, bool* negative, char* buf, bool eflag)
{
	if (ndigits < 0)
		ndigits = 0;
	if (ndigits >= CvtBufSize - 1)
		ndigits = CvtBufSize - 2;
	int r2 = 0;
	*negative = false;
	char* p = &buf[0];
	if (arg < 0)
	{
		*negative = true;
		arg = -arg;
	}
	double fi, fj;
	arg = std::modf(arg, &fi);
	char* p1 = &buf[CvtBufSize];

	if (fi != 0)
	{
		// Integer digits come out lowest first, so they are stored backwards from the end of the
		// buffer and then moved to the front; r2 counts them.
		while (fi != 0 && p1 > buf)
		{
			// The fraction left by the division holds the digit, and the .03 keeps binary error
			// from truncating it too low: 123 / 10 leaves about 0.3, and (0.3 + .03) * 10
			// truncates to 3.
			fj = std::modf(fi / 10, &fi);
			*--p1 = char(int((fj + .03) * 10) + '0');
			r2++;
		}
		while (p1 < &buf[CvtBufSize])
			*p++ = *p1++;
	}
	else if (arg > 0)
	{
		// Leading zeros after the point are not stored but counted as a negative r2: 0.05 becomes
		// 0.5 with r2 = -1, so its first stored digit is 5.
		while ((fj = arg * 10) < 1)
		{
			arg = fj;
			r2--;
		}
	}
	// p1 points at the digit after the last one kept, which decides the rounding. In fixed form
	// ndigits starts at the point, so the integer digits shift it: 12.345 with two decimals rounds
	// at index 4.
	p1 = &buf[ndigits];
	if (!eflag)
		p1 += r2;
	*decpt = r2;
	// The first nonzero digit lies beyond the rounding digit, so no digits are returned. For
	// 0.0002 with two decimals r2 is -3 and the index is -1; floatDigits then prints 0.00.
	if (p1 < &buf[0])
	{
		buf[0] = 0;
		return buf;
	}
	while (p <= p1 && p < &buf[CvtBufSize])
	{
		arg *= 10;
		arg = std::modf(arg, &fj);
		*p++ = char(int(fj) + '0');
	}
	if (p1 >= &buf[CvtBufSize])
	{
		buf[CvtBufSize - 1] = 0;
		return buf;
	}
	// Rounds by adding 5 to the deciding digit and carrying to the left. 9.96 with one decimal
	// holds 9, 9, 6; the carry runs through both nines, the digits become 100 and decpt goes from
	// 1 to 2, which prints as 10.0.
	p = p1;
	*p1 += 5;
	while (*p1 > '9')
	{
		*p1 = '0';
		if (p1 > buf)
			++*--p1;
		else
		{
			*p1 = '1';
			(*decpt)++;
			// A carry out of the first digit gives the fixed form one more integer digit, so the
			// text grows by a zero. The exponent form keeps its digit count and only moves the
			// point.
			if (!eflag)
			{
				if (p > buf)
					*p = '0';
				p++;
			}
		}
	}
	*p = 0;
	return buf;
}

// Fixed or exponent form of a non-negative value (fmt is 'e', 'E', 'f', 'g' or 'G').
void floatDigits(double value, char fmt, int precision, bool special, std::string& out)
{
	char cvtbuf[CvtBufSize + 1];
	int decpt;
	bool negative;
	const bool isZero = value == 0;

	if (fmt == 'g' || fmt == 'G')
	{
		if (precision == 0)
			precision = 1;
		// Run only for decpt, which must include rounding: 999999.5 with precision 6 rounds up to
		// seven integer digits, so its magnitude is 6 and the exponent form is chosen.
		cvt(value, precision, &decpt, &negative, cvtbuf, true);
		// For zero cvt leaves decpt at 0, which would otherwise read as an exponent of -1.
		const int magnitude = isZero ? 0 : decpt - 1;
		if (magnitude < -4 || magnitude > precision - 1)
		{
			fmt = fmt == 'g' ? 'e' : 'E';
			precision -= 1;
		}
		else
		{
			fmt = 'f';
			// Turns significant digits into decimals: 1234.5 with precision 6 has magnitude 3, so
			// 6 - 4 leaves two decimals.
			precision -= magnitude + 1;
		}
	}

	if (fmt == 'e' || fmt == 'E')
	{
		const char* digits = cvt(value, precision + 1, &decpt, &negative, cvtbuf, true);
		// cvt cuts very long precisions; digits it did not deliver are printed as zeros.
		out += *digits ? *digits++ : '0';
		if (precision > 0 || special)
			out += '.';
		for (int n = 0; n < precision; ++n)
			out += *digits ? *digits++ : '0';
		out += fmt;
		int exponent = isZero ? 0 : decpt - 1;
		out += exponent < 0 ? '-' : '+';
		if (exponent < 0)
			exponent = -exponent;
		// The exponent has three digits, so 1.5 with %e prints 1.500000e+000.
		out += char('0' + (exponent / 100) % 10);
		out += char('0' + (exponent / 10) % 10);
		out += char('0' + exponent % 10);
		return;
	}

	const char* digits = cvt(value, precision, &decpt, &negative, cvtbuf, false);
	// The zeros that cvt only counted are written out here: 0.05 with two decimals arrives as
	// digit 5 with decpt -1 and becomes 0.05.
	if (decpt <= 0)
	{
		out += '0';
		if (*digits)
		{
			out += '.';
			for (int pos = 0; pos < -decpt; ++pos)
				out += '0';
			out += digits;
		}
		else if (precision > 0)
		{
			out += '.';
			out.append(size_t(precision), '0');
		}
	}
	else
	{
		for (int pos = 0; *digits; ++pos)
		{
			if (pos == decpt)
				out += '.';
			out += *digits++;
		}
	}
	if (special && out.find('.') == std::string::npos)
		out += '.';
}

// Removes trailing zeros after the point (and a bare point), before any exponent.
void cropZeros(std::string& text)
{
	const size_t point = text.find('.');
	if (point == std::string::npos)
		return;
	size_t end = text.find_first_of("eE", point);
	if (end == std::string::npos)
		end = text.size();
	size_t keep = end;
	while (keep > point + 1 && text[keep - 1] == '0')
		--keep;
	if (keep == point + 1)
		--keep;
	// Only the part between the kept digits and the exponent goes: 1.50000e+010 becomes 1.5e+010.
	text.erase(keep, end - keep);
}

void appendFloat(std::string& out, double value, char fmt, int width, int precision, unsigned flags)
{
	if (flags & FlagLeft)
		flags &= ~FlagZeroPad;
	const char pad = (flags & FlagZeroPad) ? '0' : ' ';

	char sign = 0;
	// signbit also catches negative zero, which a comparison with 0 would miss. The sign is taken
	// off because floatDigits expects a non-negative value.
	if (std::signbit(value) && !std::isnan(value))
	{
		sign = '-';
		value = -value;
	}
	else if (flags & FlagPlus)
		sign = '+';
	else if (flags & FlagSpace)
		sign = ' ';

	std::string text;
	const bool upper = fmt == 'E' || fmt == 'G';
	if (!std::isfinite(value))
	{
		// The decimal converter would never finish on these.
		text = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
		// Zeros in front of inf or nan would make no sense, so the field is filled with spaces.
		flags &= ~FlagZeroPad;
	}
	else
	{
		if (precision < 0)
			precision = 6;
		floatDigits(value, fmt, precision, (flags & FlagSpecial) != 0, text);
		if ((fmt == 'g' || fmt == 'G') && !(flags & FlagSpecial))
			cropZeros(text);
	}

	int size = width - int(text.size()) - (sign ? 1 : 0);
	if (!(flags & (FlagZeroPad | FlagLeft)))
		while (size-- > 0)
			out += ' ';
	if (sign)
		out += sign;
	if (!(flags & FlagLeft))
		while (size-- > 0)
			out += (flags & FlagZeroPad) ? pad : ' ';
	out += text;
	while (size-- > 0)
		out += ' ';
}

// Reads six bytes for the mac form and four for the dotted form, so addr must point to at least
// that many. The longest result has 17 characters and fits the buffer.
void appendAddress(std::string& out, const unsigned char* addr, bool mac, bool upper, int width, unsigned flags)
{
	char text[24];
	int len = 0;
	if (!addr)
		len = std::snprintf(text, sizeof(text), "<NULL>");
	else if (mac)
		len = std::snprintf(text, sizeof(text), upper ? "%02X:%02X:%02X:%02X:%02X:%02X" : "%02x:%02x:%02x:%02x:%02x:%02x",
			addr[0], addr[1], addr[2], addr[3], addr[4], addr[5]);
	else
		len = std::snprintf(text, sizeof(text), "%d.%d.%d.%d", addr[0], addr[1], addr[2], addr[3]);
	appendPadded(out, text, size_t(len), width, flags);
}
} // namespace

void strAppendFormatV(std::string& out, const char* fmt, va_list args)
{
	va_list ap;
	// Works on a copy, so the caller's args is not advanced.
	va_copy(ap, args);
	for (; *fmt; ++fmt)
	{
		if (*fmt != '%')
		{
			out += *fmt;
			continue;
		}

		unsigned flags = 0;
		for (;;)
		{
			++fmt;
			if (*fmt == '-')
				flags |= FlagLeft;
			else if (*fmt == '+')
				flags |= FlagPlus;
			else if (*fmt == ' ')
				flags |= FlagSpace;
			else if (*fmt == '#')
				flags |= FlagSpecial;
			else if (*fmt == '0')
				flags |= FlagZeroPad;
			else
				break;
		}

		int width = -1;
		if (*fmt >= '0' && *fmt <= '9')
		{
			width = 0;
			while (*fmt >= '0' && *fmt <= '9')
				width = width * 10 + (*fmt++ - '0');
		}
		else if (*fmt == '*')
		{
			++fmt;
			width = va_arg(ap, int);
			if (width < 0)
			{
				// A negative width from * means left alignment in a field of the absolute width.
				width = -width;
				flags |= FlagLeft;
			}
		}

		int precision = -1;
		if (*fmt == '.')
		{
			++fmt;
			// A point without digits means precision 0. A negative value from * also ends up as 0,
			// where the C library would treat it as not given.
			precision = 0;
			if (*fmt >= '0' && *fmt <= '9')
			{
				while (*fmt >= '0' && *fmt <= '9')
					precision = precision * 10 + (*fmt++ - '0');
			}
			else if (*fmt == '*')
			{
				++fmt;
				precision = va_arg(ap, int);
			}
			if (precision < 0)
				precision = 0;
		}

		char qualifier = 0;
		if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L')
			qualifier = *fmt++;

		int base = 10;
		switch (*fmt)
		{
			case 0:
				// The format ended inside a specification. Returning here keeps the loop from
				// stepping past the terminator.
				out += '%';
				va_end(ap);
				return;

			case 'c':
			{
				const char c = char(va_arg(ap, int));
				appendPadded(out, &c, 1, width, flags);
				continue;
			}

			case 's':
				// %hs takes a pointer to std::string and prints it up to its first zero byte; the
				// other forms take a char pointer.
				if (qualifier == 'h')
				{
					const std::string* str = va_arg(ap, const std::string*);
					appendText(out, str ? str->c_str() : nullptr, width, precision, flags);
				}
				else
					appendText(out, va_arg(ap, const char*), width, precision, flags);
				continue;

			case 'p':
				// Without a width, a pointer is zero-padded to its full size: 8 digits on 32-bit,
				// 16 on 64-bit.
				if (width == -1)
				{
					width = 2 * int(sizeof(void*));
					flags |= FlagZeroPad;
				}
				appendNumber(out, uintptr_t(va_arg(ap, void*)), false, 16, width, precision, flags);
				continue;

			// Stores the length of the whole string, including text present before this call.
			case 'n':
				*va_arg(ap, int*) = int(out.size());
				continue;

			case 'a':
			case 'A':
				appendAddress(out, va_arg(ap, const unsigned char*), qualifier == 'l', *fmt == 'A', width, flags);
				continue;

			case 'e':
			case 'E':
			case 'f':
			case 'g':
			case 'G':
				appendFloat(out, va_arg(ap, double), *fmt, width, precision, flags);
				continue;

			case '%':
				out += '%';
				continue;

			case 'o':
				base = 8;
				break;

			case 'X':
				flags |= FlagUpper;
				base = 16;
				break;

			case 'x':
				base = 16;
				break;

			case 'd':
			case 'i':
				flags |= FlagSigned;
				break;

			case 'u':
				break;

			// An unknown conversion is echoed without its flags and width and consumes no
			// argument, apart from those taken by *.
			default:
				out += '%';
				out += *fmt;
				continue;
		}

		uint64_t num;
		bool negative = false;
		if (qualifier == 'L')
		{
			const uint64_t raw = va_arg(ap, uint64_t);
			num = raw;
			if ((flags & FlagSigned) && int64_t(raw) < 0)
			{
				negative = true;
				// Negated as unsigned, so the smallest int64_t also gets its magnitude, 2^63,
				// without signed overflow.
				num = 0 - raw;
			}
		}
		else
		{
			const uint32_t raw = va_arg(ap, uint32_t);
			num = raw;
			if ((flags & FlagSigned) && int32_t(raw) < 0)
			{
				negative = true;
				num = uint32_t(0 - raw);
			}
		}
		appendNumber(out, num, negative, base, width, precision, flags);
	}
	va_end(ap);
}

void strAppendFormat(std::string& out, const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	strAppendFormatV(out, fmt, args);
	va_end(args);
}

// out is cleared before the arguments are read, so none of them may point into it.
void strFormat(std::string& out, const char* fmt, ...)
{
	out.clear();
	out.reserve(96);
	va_list args;
	va_start(args, fmt);
	strAppendFormatV(out, fmt, args);
	va_end(args);
}
