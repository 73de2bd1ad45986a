// Binary values that the firmware sends in-band: a code byte 14..23 announces
// 1 to 8 value bytes, most significant first, shown as one number.
#pragma once

#include <cstdint>
#include <string>

enum TypedValueKind : std::uint8_t { TypedNone = 0, TypedUnsigned = 1, TypedSigned = 2, TypedFloat = 3 };

struct TypedValueCode {
    TypedValueKind kind;
    int length;  // value bytes that follow the code
};

// The kind and length that a code byte announces; 24..26 announce nothing.
constexpr bool IsTypedValueCode(int b) { return b >= 14 && b <= 26; }
TypedValueCode TypedValueCodeOf(int b);

// The 32-bit accumulator as "%u", "%d" or "%f" (the bits as an IEEE single,
// widened), whatever the user's locale.
std::string FormatTypedValue(TypedValueKind kind, std::uint32_t accumulator);
