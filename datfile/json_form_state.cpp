/*
 * Keeps the stack of open arrays and objects, and answers from its innermost level which keys or
 * numbers may come next. A key's number is its position in tables built once from the layouts, so
 * the order in which MakeFormKeys fills them decides what keyNumber means.
 */
#include "json_form_state.h"

namespace {

FormKeys MakeFormKeys(DataKind kind) {
    FormKeys keys;
    keys.top = {"kind", "records", "slot0", "trailing"};
    const KindLayout& layout = LayoutOf(kind);
    for (const TextField& field : layout.texts) {
        if (field.line < 0) keys.record.push_back({field.name, kTextKey, &field, nullptr});
        if (field.line == 0) keys.record.push_back({field.name, kLinesKey, nullptr, nullptr});
        keys.textNames.push_back(FieldKey(field));
    }
    for (const NumberField& field : layout.numbers) keys.record.push_back({field.name, kNumberKey, nullptr, &field});
    keys.record.push_back({"behind", kBehindKey, nullptr, nullptr});
    keys.record.push_back({"length", kLengthKey, nullptr, nullptr});
    for (const RecordKey& key : keys.record) keys.recordNames.push_back(key.name);
    // Taken only once textNames is full, as growing it could move the strings. A copy of FormKeys
    // would still point into the first one's strings.
    for (const std::string& name : keys.textNames) keys.textNameList.push_back(name.c_str());
    return keys;
}

}  // namespace

const FormKeys& FormKeysOf(DataKind kind) {
    static const FormKeys level = MakeFormKeys(kLevelFile), riddles = MakeFormKeys(kRiddleFile);
    // kNoKind gets the level tables, which does no harm at the top, where both kinds have the same
    // keys.
    return kind == kRiddleFile ? riddles : level;
}

FormLevel& TopLevel(FormPlace& place) { return place.levels[place.depth - 1]; }
const FormLevel& TopLevel(const FormPlace& place) { return place.levels[place.depth - 1]; }

void PushFrame(FormPlace& place, FormFrame frame) {
    // Starts from a fresh level, so that seen keys and indexes of an earlier record do not carry
    // over; depth must be below 4 here.
    place.levels[place.depth] = FormLevel();
    place.levels[place.depth].frame = frame;
    ++place.depth;
}

const RecordKey& RecordKeyHere(const FormPlace& place) {
    return FormKeysOf(place.kind).record[size_t(TopLevel(place).keyNumber)];
}

const std::vector<const char*>& KeysHere(const FormPlace& place) {
    const FormKeys& keys = FormKeysOf(place.kind);
    switch (TopLevel(place).frame) {
        case kTopFrame: return keys.top;
        case kRecordFrame: return keys.recordNames;
        default: return keys.textNameList;
    }
}

int KeyNumber(const FormPlace& place, const JsonValue& name) {
    const std::vector<const char*>& known = KeysHere(place);
    for (size_t i = 0; i < known.size(); ++i)
        if (ValueIs(name, known[i])) return int(i);
    return -1;
}

bool NumberHere(const FormPlace& place) {
    // TopLevel needs an open level: at depth 0 its index would wrap around.
    if (place.depth == 0) return false;
    const FormLevel& level = TopLevel(place);
    return level.frame == kLengthFrame || (level.frame == kRecordFrame && RecordKeyHere(place).role == kNumberKey);
}
