/*
 * Words the descriptions in argument decoding errors, pairing the value that was found with what
 * was expected.
 */
#include "command_bridge/arguments.h"

namespace orvel::command_bridge {

// Scalars are shown with their value, but arrays and objects are only named, which keeps their
// contents out of the message.
std::string describe_json(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + dump_json(value) + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + dump_json(value) + "`";
        case Json::value_t::number_float:
            return "floating point `" + dump_json(value) + "`";
        case Json::value_t::string:
            return "string " + dump_json(value);
        case Json::value_t::array:
            return "array";
        case Json::value_t::object:
            return "object";
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "unknown value";
}

// For the wrong JSON type, such as 1.5 where an integer is expected.
std::string invalid_type(const Json& found, std::string_view expected) {
    return "invalid type: " + describe_json(found) + ", expected " + std::string(expected);
}

// For the right type outside its range, such as 70000 for an unsigned 16-bit integer.
std::string invalid_value(const Json& found, std::string_view expected) {
    return "invalid value: " + describe_json(found) + ", expected " + std::string(expected);
}

}  // namespace orvel::command_bridge
