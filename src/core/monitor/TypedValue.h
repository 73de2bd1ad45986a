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

// The typed value in progress.
struct TTypedValueState {
    TypedValueKind TypedKind = TypedNone;
    std::int32_t TypedRemaining = 0;  // value bytes still to come
    std::int32_t TypedLength = 0;     // value bytes the code announced
    std::uint32_t TypedAccumulator = 0;
    std::string TypedText;            // the last value formatted
};

// What byte b is to the typed value in progress: no part of one, its code, one of
// its bytes, or its last byte, which leaves the value's kind in `completed` and
// its bits in TypedAccumulator. A code that announces nothing is Announced too.
enum class TypedStep { NotTyped, Announced, Taken, Completed };
// Inline: the terminal and the live plot take every byte of the board through it.
inline TypedStep StepTypedValue(TTypedValueState& u, int b, TypedValueKind& completed) {
    if (u.TypedKind != TypedNone) {
        if (u.TypedRemaining >= 1) {
            if (u.TypedKind == TypedSigned && (b & 0x80) && u.TypedRemaining == u.TypedLength)
                u.TypedAccumulator = 0xFFFFFFFFu;  // sign extension of a negative value
            u.TypedAccumulator = (u.TypedAccumulator << 8) | static_cast<std::uint32_t>(b);
            --u.TypedRemaining;
        }
        if (u.TypedRemaining > 0) return TypedStep::Taken;
        completed = u.TypedKind;
        u.TypedKind = TypedNone;
        return TypedStep::Completed;
    }
    if (!IsTypedValueCode(b)) return TypedStep::NotTyped;
    u.TypedAccumulator = 0;
    const TypedValueCode code = TypedValueCodeOf(b);
    if (code.kind != TypedNone) {
        u.TypedKind = code.kind;
        u.TypedRemaining = code.length;
        u.TypedLength = code.length;
    }
    return TypedStep::Announced;
}

// The value as a number: the bits as unsigned, signed or an IEEE single.
double TypedValueNumber(TypedValueKind kind, std::uint32_t accumulator);

// The 32-bit accumulator as "%u", "%d" or "%f" (the bits as an IEEE single,
// widened), whatever the user's locale.
std::string FormatTypedValue(TypedValueKind kind, std::uint32_t accumulator);
