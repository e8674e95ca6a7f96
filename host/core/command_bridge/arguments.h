#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "result.h"

namespace orvel::command_bridge {

// One named member of an argument struct: its wire name (lower camel case, as
// the page sends it) and where the decoded value goes.
template <typename Owner, typename Value>
struct Field {
    std::string_view name;
    Value Owner::*member;
};

template <typename Owner, typename Value>
constexpr Field<Owner, Value> field(std::string_view name, Value Owner::*member) {
    return Field<Owner, Value>{.name = name, .member = member};
}

// An argument struct with nothing to decode.
struct NoArguments {
    static constexpr auto fields() { return std::tuple<>{}; }
};

// "integer `5`", "string \"abc\"", "array": how a decoding error names what it found.
std::string describe_json(const Json& value);

// "invalid type: integer `5`, expected a string"
std::string invalid_type(const Json& found, std::string_view expected);
// "invalid value: integer `-1`, expected an integer from 0 to 65535"
std::string invalid_value(const Json& found, std::string_view expected);

template <typename Value>
concept ArgumentStruct = requires {
    Value::fields();
};

// Decodes one JSON value into a C++ value; the error is the description part
// of the invalid-args text.
template <typename Value>
struct ArgumentCodec;

template <>
struct ArgumentCodec<std::string> {
    static std::string expected() { return "a string"; }
    static Result<std::string> decode(const Json& value) {
        if (!value.is_string()) {
            return make_error(invalid_type(value, expected()));
        }
        return value.get<std::string>();
    }
};

template <>
struct ArgumentCodec<bool> {
    static std::string expected() { return "a boolean"; }
    static Result<bool> decode(const Json& value) {
        if (!value.is_boolean()) {
            return make_error(invalid_type(value, expected()));
        }
        return value.get<bool>();
    }
};

template <>
struct ArgumentCodec<double> {
    static std::string expected() { return "a number"; }
    static Result<double> decode(const Json& value) {
        if (!value.is_number()) {
            return make_error(invalid_type(value, expected()));
        }
        return value.get<double>();
    }
};

// Integers accept only JSON integers inside the type's range: a fraction is a
// wrong type and a negative or too large integer is out of range.
template <std::integral Integer>
requires(!std::is_same_v<Integer, bool>) struct ArgumentCodec<Integer> {
    static std::string expected() {
        return "an integer from " + std::to_string(std::numeric_limits<Integer>::min()) + " to " +
               std::to_string(std::numeric_limits<Integer>::max());
    }
    static Result<Integer> decode(const Json& value) {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) {
                return make_error(invalid_value(value, expected()));
            }
            return static_cast<Integer>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (number < static_cast<std::int64_t>(std::numeric_limits<Integer>::min()) ||
                (number >= 0 &&
                 static_cast<std::uint64_t>(number) >
                     static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))) {
                return make_error(invalid_value(value, expected()));
            }
            return static_cast<Integer>(number);
        }
        return make_error(invalid_type(value, expected()));
    }
};

// Any JSON value, passed on as it is (an event's payload, for instance).
template <>
struct ArgumentCodec<Json> {
    static std::string expected() { return "any value"; }
    static Result<Json> decode(const Json& value) { return value; }
};

// A missing member and null both mean "not given".
template <typename Value>
struct ArgumentCodec<std::optional<Value>> {
    static std::string expected() { return ArgumentCodec<Value>::expected() + " or null"; }
    static Result<std::optional<Value>> decode(const Json& value) {
        if (value.is_null()) {
            return std::optional<Value>{};
        }
        auto decoded = ORVEL_TRY(ArgumentCodec<Value>::decode(value));
        return std::optional<Value>(std::move(decoded));
    }
};

template <typename Value>
struct ArgumentCodec<std::vector<Value>> {
    static std::string expected() { return "an array of " + ArgumentCodec<Value>::expected(); }
    static Result<std::vector<Value>> decode(const Json& value) {
        if (!value.is_array()) {
            return make_error(invalid_type(value, expected()));
        }
        std::vector<Value> items;
        items.reserve(value.size());
        for (std::size_t index = 0; index < value.size(); ++index) {
            auto item = ArgumentCodec<Value>::decode(value[index]);
            if (!item.ok()) {
                return make_error("at index " + std::to_string(index) + ": " +
                                  item.error().message);
            }
            items.push_back(std::move(item).value());
        }
        return items;
    }
};

template <typename Value>
inline constexpr bool is_optional_v = false;
template <typename Value>
inline constexpr bool is_optional_v<std::optional<Value>> = true;

namespace detail {

// Fills every field of `target` from `object` in declaration order and stops
// at the first failure. `missing(name)` and `wrong(name, description)` word
// the failure, which differs between a call's arguments and a nested record.
template <ArgumentStruct Record, typename Missing, typename Wrong>
std::optional<std::string> decode_members(const Json& object, Record& target, Missing missing,
                                          Wrong wrong) {
    std::optional<std::string> failure;
    const auto decode_one = [&](const auto& described) {
        using Value = std::remove_cvref_t<decltype(target.*(described.member))>;
        const auto found = object.is_object() ? object.find(described.name) : object.end();
        if (!object.is_object() || found == object.end()) {
            if constexpr (is_optional_v<Value>) {
                return true;
            } else {
                failure = missing(described.name);
                return false;
            }
        }
        auto decoded = ArgumentCodec<Value>::decode(*found);
        if (!decoded.ok()) {
            failure = wrong(described.name, decoded.error().message);
            return false;
        }
        target.*(described.member) = std::move(decoded).value();
        return true;
    };
    std::apply([&](const auto&... each) { static_cast<void>((decode_one(each) && ...)); },
               Record::fields());
    return failure;
}

}  // namespace detail

// Nested records (a dialog's file filters, for instance) decode like the
// arguments themselves, from a JSON object.
template <ArgumentStruct Record>
struct ArgumentCodec<Record> {
    static std::string expected() { return "an object"; }
    static Result<Record> decode(const Json& value) {
        if (!value.is_object()) {
            return make_error(invalid_type(value, expected()));
        }
        Record record{};
        auto failure = detail::decode_members(
            value, record,
            [](std::string_view name) { return "missing field `" + std::string(name) + "`"; },
            [](std::string_view name, const std::string& description) {
                return "in field `" + std::string(name) + "`: " + description;
            });
        if (failure) {
            return make_error(std::move(*failure));
        }
        return record;
    }
};

// Decodes a call's JSON arguments into the command's argument struct. Unknown
// members are ignored; a missing required member, a wrong JSON type or a
// number out of range gives
// "invalid args `<name>` for command `<command>`: <description>".
template <ArgumentStruct Arguments>
Result<Arguments> decode_arguments(const Json& arguments, std::string_view command) {
    Arguments decoded{};
    const auto prefix = [command](std::string_view name) {
        return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
               "`: ";
    };
    auto failure = detail::decode_members(
        arguments, decoded,
        [&](std::string_view name) {
            return prefix(name) + "command " + std::string(command) + " missing required key " +
                   std::string(name);
        },
        [&](std::string_view name, const std::string& description) {
            return prefix(name) + description;
        });
    if (failure) {
        return make_error(std::move(*failure));
    }
    return decoded;
}

}  // namespace orvel::command_bridge
