/*
 * Gives the range a number must lie in at the import's place, and words the message when it does
 * not. Only a number in "length" depends on the kind's layout; any other gets the 32-bit range.
 */
#include "json_numbers.h"

#include <limits>

namespace {

std::string RangeText(const NumberRange& range) {
    const std::string text = std::to_string(range.low) + " to " + std::to_string(range.high);
    if (range.lengthByte) return text + " (a length up to the capacity comes from the text)";
    return "32 bits (" + text + ")";
}

}  // namespace

NumberRange RangeHere(const FormPlace& place) {
    const FormLevel& level = TopLevel(place);
    // A capacity of 30 gives 31 to 255. One of 255 would give the empty range 256 to 255, the case
    // LengthByteHere tells apart.
    if (level.frame == kLengthFrame)
        return {LayoutOf(place.kind).texts[size_t(level.keyNumber)].capacity + 1, 255, true};
    return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), false};
}

bool LengthByteHere(const FormPlace& place) {
    const FormLevel& level = TopLevel(place);
    return level.frame != kLengthFrame || LayoutOf(place.kind).texts[size_t(level.keyNumber)].capacity < 255;
}

std::string OutsideText(const std::string& shown, const NumberRange& range) {
    return shown + (range.lengthByte ? " is not from " : " is outside ") + RangeText(range);
}

std::string OtherNumberText(const JsonValue& written, bool whole, const NumberRange& range) {
    // Digits alone that no 64 bits hold come here too.
    if (whole) return CutValue(written) + " is outside " + RangeText(range);
    // 1.0 and 1e3 end here as well, since the reader clears `whole` at a point or an exponent,
    // whatever the value.
    return CutValue(written) + " is not a whole number written as one, within " + RangeText(range);
}
