// The import's messages, made only when something fails: the place of the
// value that comes next ("records[3].name"), what may come there, and the
// values from the input as a message shows them.
#pragma once
#include <string>

#include "json_form_state.h"
#include "json_value.h"

// "records[3]": the record being read.
std::string RecordPlaceText(const FormPlace& place);

// The place of the value that comes next: "records[3].lines[2]".
std::string PlaceText(const FormPlace& place);

// What may come next: "a string", "an array of strings", ...
std::string NeededText(const FormPlace& place);

// The place of `key` in the innermost object, and why it is refused there:
// unknown (the keys known here) or given twice.
std::string KeyPlaceText(const FormPlace& place, const JsonValue& key);
std::string UnknownKeyText(const FormPlace& place);

// "at: message".
std::string FaultText(const std::string& at, const char* message);

// A string from the input as JSON writes it: "\"a\\n\"".
std::string Quoted(const std::string& value);
