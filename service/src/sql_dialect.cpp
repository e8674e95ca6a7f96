/*
 * Rewrites SQL written for SQLite so that PostgreSQL accepts it. Three text passes run in a fixed
 * order: placeholders become $N, INSERT OR IGNORE becomes ON CONFLICT DO NOTHING, and null tests
 * on a parameter move behind the comparison that gives it a type. There is no parser; the helpers
 * scan characters and track quotes, and keywords are searched in an upper-case copy whose
 * positions match those in the original text. Statements without these constructs come through
 * unchanged.
 */
#include "sql_dialect.h"

#include <algorithm>
#include <cctype>

namespace orvel::service {

namespace {

// The cast matters here and in the other character tests: passing a negative char to these
// functions is undefined, and bytes beyond ASCII can be negative.
bool is_digit(char character) {
    return std::isdigit(static_cast<unsigned char>(character)) != 0;
}

bool is_word_character(char character) {
    return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '_';
}

// Copies a quoted literal or identifier that starts at `start`, its doubled
// quotes included; gives the index after its closing quote.
std::size_t copy_quoted(std::string_view sql, std::size_t start, std::string& out) {
    const char quote = sql[start];
    std::size_t index = start + 1;
    while (index < sql.size()) {
        if (sql[index] == quote) {
            // A doubled quote stands for one quote inside the text, so 'it''s' is a single
            // literal. If the closing quote is missing, the rest of the statement is copied.
            if (index + 1 < sql.size() && sql[index + 1] == quote) {
                index += 2;
                continue;
            }
            ++index;
            break;
        }
        ++index;
    }
    out.append(sql.substr(start, index - start));
    return index;
}

// Question marks inside quotes are left alone, since copy_quoted() takes the whole literal in one
// step.
std::string numbered_placeholders(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 8);
    int highest = 0;
    std::size_t index = 0;
    while (index < sql.size()) {
        const char character = sql[index];
        if (character == '\'' || character == '"') {
            index = copy_quoted(sql, index, out);
            continue;
        }
        if (character != '?') {
            out.push_back(character);
            ++index;
            continue;
        }
        std::size_t end = index + 1;
        while (end < sql.size() && is_digit(sql[end])) {
            ++end;
        }
        // A bare ? takes the number after the highest used so far, as in SQLite: "?3, ?" becomes
        // "$3, $4", while a repeated ?1 stays $1 in both places.
        int number = highest + 1;
        if (end > index + 1) {
            number = std::stoi(std::string(sql.substr(index + 1, end - index - 1)));
        }
        highest = std::max(highest, number);
        out += '$' + std::to_string(number);
        index = end;
    }
    return out;
}

std::string upper_case(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char character) {
        return static_cast<char>(std::toupper(character));
    });
    return upper;
}

// The position of `word` as a whole word in `upper`, outside quotes; npos
// when it is not there.
std::size_t find_word(const std::string& upper, std::string_view word, std::size_t from = 0) {
    // The scan assumes that `from` lies outside quotes. A doubled quote closes and reopens the
    // literal at once, so it needs no case of its own.
    char quote = 0;
    for (std::size_t index = from; index < upper.size(); ++index) {
        const char character = upper[index];
        if (quote != 0) {
            if (character == quote) {
                quote = 0;
            }
            continue;
        }
        if (character == '\'' || character == '"') {
            quote = character;
            continue;
        }
        const bool starts = index == 0 || !is_word_character(upper[index - 1]);
        const std::size_t end = index + word.size();
        const bool ends = end >= upper.size() || !is_word_character(upper[end]);
        // Both ends are tested so that OR is not found within ORDER or FOR. `word` must be in
        // upper case, like the text.
        if (starts && ends && upper.compare(index, word.size(), word) == 0) {
            return index;
        }
    }
    return std::string::npos;
}

std::size_t skip_spaces(const std::string& text, std::size_t from) {
    while (from < text.size() && std::isspace(static_cast<unsigned char>(text[from])) != 0) {
        ++from;
    }
    return from;
}

// Turns "INSERT OR IGNORE INTO t VALUES ($1);" into "INSERT INTO t VALUES ($1) ON CONFLICT DO
// NOTHING;". The statement is returned as it was unless OR and IGNORE directly follow the first
// INSERT.
std::string conflicts_ignored(std::string sql) {
    const std::string upper = upper_case(sql);
    const std::size_t insert = find_word(upper, "INSERT");
    if (insert == std::string::npos) {
        return sql;
    }
    const std::size_t conflict_or = skip_spaces(upper, insert + 6);
    // Comparing the result with the starting position asks whether the word stands exactly there,
    // not merely somewhere later.
    if (find_word(upper, "OR", conflict_or) != conflict_or) {
        return sql;
    }
    const std::size_t ignore = skip_spaces(upper, conflict_or + 2);
    if (find_word(upper, "IGNORE", ignore) != ignore) {
        return sql;
    }
    // The conflict clause has to stand before RETURNING, or at the end of the statement but ahead
    // of a closing semicolon. It is inserted before OR IGNORE is erased, because an edit further
    // back leaves the earlier positions valid.
    const std::size_t returning = find_word(upper, "RETURNING", ignore);
    std::size_t end = returning;
    if (end == std::string::npos) {
        end = sql.size();
        while (end > 0 && (sql[end - 1] == ';' ||
                           std::isspace(static_cast<unsigned char>(sql[end - 1])) != 0)) {
            --end;
        }
        sql.insert(end, " ON CONFLICT DO NOTHING");
    } else {
        sql.insert(end, "ON CONFLICT DO NOTHING ");
    }
    // "INSERT OR IGNORE" becomes "INSERT".
    sql.erase(insert + 6, ignore + 6 - (insert + 6));
    return sql;
}

// The index of the parenthesis that closes the one before `from`, outside
// quotes; npos when there is none.
std::size_t closing_parenthesis(const std::string& sql, std::size_t from) {
    // The opening parenthesis before `from` is already counted, so the first unmatched closing one
    // brings the depth to zero.
    int depth = 1;
    char quote = 0;
    for (std::size_t index = from; index < sql.size(); ++index) {
        const char character = sql[index];
        if (quote != 0) {
            if (character == quote) {
                quote = 0;
            }
        } else if (character == '\'' || character == '"') {
            quote = character;
        } else if (character == '(') {
            ++depth;
        } else if (character == ')' && --depth == 0) {
            return index;
        }
    }
    return std::string::npos;
}

// The end of "$N IS NULL OR " when it starts at `start`, or npos.
std::size_t optional_parameter_test(const std::string& upper, std::size_t start) {
    std::size_t index = start;
    if (index >= upper.size() || upper[index] != '$') {
        return std::string::npos;
    }
    ++index;
    const std::size_t digits = index;
    while (index < upper.size() && is_digit(upper[index])) {
        ++index;
    }
    if (index == digits) {
        return std::string::npos;
    }
    // Each word needs white space before it and must come next, so "$1 IS NOT NULL OR" does not
    // match.
    for (const std::string_view word : {"IS", "NULL", "OR"}) {
        const std::size_t next = skip_spaces(upper, index);
        if (next == index || find_word(upper, word, next) != next) {
            return std::string::npos;
        }
        index = next + word.size();
    }
    const std::size_t after = skip_spaces(upper, index);
    return after == index ? std::string::npos : after;
}

// PostgreSQL gives a parameter its type where the parameter first appears,
// and "$1 IS NULL" says nothing of it, so "($1 IS NULL OR x = $1)", which
// SQLite takes, fails there. The two sides of the OR swap places, which
// leaves its meaning as it was.
std::string null_tests_last(std::string sql) {
    std::size_t from = 0;
    while (true) {
        // Made anew in each round, since a swap moves text and the positions must fit the current
        // `sql`.
        const std::string upper = upper_case(sql);
        const std::size_t open = upper.find("($", from);
        if (open == std::string::npos) {
            return sql;
        }
        // Moving past this parenthesis ends the loop in time and keeps a swapped group from being
        // taken again, while groups nested inside it are still reached.
        from = open + 1;
        const std::size_t other = optional_parameter_test(upper, open + 1);
        if (other == std::string::npos) {
            continue;
        }
        const std::size_t close = closing_parenthesis(sql, other);
        if (close == std::string::npos) {
            return sql;
        }
        // `other` points just behind "OR ", so searching backwards from it finds the end of the
        // null test.
        const std::size_t null_end = upper.rfind("NULL", other) + 4;
        const std::string test = sql.substr(open + 1, null_end - open - 1);
        std::string rest = sql.substr(other, close - other);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())) != 0) {
            rest.pop_back();
        }
        rest += " OR ";
        rest += test;
        // "($1 IS NULL OR x = $1)" becomes "(x = $1 OR $1 IS NULL)". An AND in the moved part
        // needs no parentheses, as it binds tighter than OR.
        sql.replace(open + 1, close - open - 1, rest);
    }
}

}  // namespace

// Numbering has to come first: the last pass looks for $N, and a bare ? is numbered by its place
// in the text, which the swap changes. "(? IS NULL OR x = ?)" gives "(x = $2 OR $1 IS NULL)", so
// values are still bound in the order of the SQLite text.
std::string postgresql_dialect(std::string_view sqlite_sql) {
    return null_tests_last(conflicts_ignored(numbered_placeholders(sqlite_sql)));
}

}  // namespace orvel::service
