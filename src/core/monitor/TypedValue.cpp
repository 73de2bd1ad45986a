#include "core/monitor/TypedValue.h"

#include <bit>
#include <charconv>

TypedValueCode TypedValueCodeOf(int b) {
    switch (b) {
    case 14: return {TypedUnsigned, 1};
    case 15: return {TypedSigned, 1};
    case 16: return {TypedUnsigned, 2};
    case 17: return {TypedSigned, 2};
    case 18: return {TypedUnsigned, 3};
    case 19: return {TypedSigned, 3};
    case 20: return {TypedUnsigned, 4};
    case 21: return {TypedSigned, 4};
    case 22: return {TypedFloat, 4};
    case 23: return {TypedFloat, 8};
    default: return {TypedNone, 0};
    }
}

double TypedValueNumber(TypedValueKind kind, std::uint32_t accumulator) {
    switch (kind) {
    case TypedSigned: return static_cast<std::int32_t>(accumulator);
    case TypedFloat: return static_cast<double>(std::bit_cast<float>(accumulator));
    default: return accumulator;
    }
}

std::string FormatTypedValue(TypedValueKind kind, std::uint32_t accumulator) {
    char text[400];  // the widest "%f" of a single is 39 digits and 6 decimals
    std::to_chars_result r{};
    switch (kind) {
    case TypedUnsigned:
        r = std::to_chars(text, text + sizeof text, accumulator);
        break;
    case TypedSigned:
        r = std::to_chars(text, text + sizeof text, static_cast<std::int32_t>(accumulator));
        break;
    case TypedFloat:
        r = std::to_chars(text, text + sizeof text,
                          static_cast<double>(std::bit_cast<float>(accumulator)),
                          std::chars_format::fixed, 6);
        break;
    default:
        return {};
    }
    return std::string(text, r.ptr);
}
