#pragma once
// TVirtualValue: one value handed between the SQL engine and a DBF table,
// a value kind plus a variant. Encoders read it, decoders produce it.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kalverin {

using TBytes = std::vector<uint8_t>;

// A date-time as days since 1899-12-30 with the time of day as the fraction.
struct TDateTimeValue {
    double Days = 0;
    bool operator==(const TDateTimeValue&) const = default;
};

// A fixed-point money value: the amount times 10 000.
struct TCurrencyValue {
    int64_t Scaled = 0;
    bool operator==(const TCurrencyValue&) const = default;
};

// Value kinds of the engine.
enum TVirtualValueKind : uint8_t {
    vkNone = 0,  // no value (SQL NULL)
    vkInteger = 1,
    vkFloat = 2,   // floating number, currency or date-time
    vkText = 3,    // UTF-8 text
    vkBinary = 4,  // bytes
};

struct TVirtualValue {
    // monostate is the empty variant; the others are the value itself.
    using TVariant =
        std::variant<std::monostate, bool, int64_t, double, TCurrencyValue, TDateTimeValue, std::string, TBytes>;

    uint8_t Kind = vkNone;
    TVariant Value;

    static TVirtualValue Null() { return {}; }
    static TVirtualValue Integer(int64_t v) { return {vkInteger, v}; }
    static TVirtualValue Boolean(bool v) { return {vkInteger, v}; }
    static TVirtualValue Float(double v) { return {vkFloat, v}; }
    static TVirtualValue Currency(TCurrencyValue v) { return {vkFloat, v}; }
    static TVirtualValue DateTime(double days) { return {vkFloat, TDateTimeValue{days}}; }
    static TVirtualValue Text(std::string v) { return {vkText, std::move(v)}; }
    static TVirtualValue Binary(TBytes v) { return {vkBinary, std::move(v)}; }
    static TVirtualValue Binary(const std::string& bytes) { return {vkBinary, TBytes(bytes.begin(), bytes.end())}; }

    // The same values set in place: a text keeps the room of the text held
    // before, so that a value reused row after row needs no new memory.
    void SetInteger(int64_t v) { SetAs<int64_t>(vkInteger, v); }
    void SetBoolean(bool v) { SetAs<bool>(vkInteger, v); }
    void SetFloat(double v) { SetAs<double>(vkFloat, v); }
    void SetCurrency(TCurrencyValue v) { SetAs<TCurrencyValue>(vkFloat, v); }
    void SetDateTime(double days) { SetAs<TDateTimeValue>(vkFloat, TDateTimeValue{days}); }
    void SetText(std::string_view v) {
        if (auto* s = std::get_if<std::string>(&Value)) s->assign(v);
        else Value.emplace<std::string>(v);
        Kind = vkText;
    }

    // The value is present: a kind other than none and a non-empty variant.
    bool ContainsValue() const { return Kind != vkNone && !std::holds_alternative<std::monostate>(Value); }
    // The value as text: numbers in their plain decimal form, dates as
    // "yyyy-mm-dd hh:nn:ss" (no time part when it is midnight), booleans as
    // "1"/"0", bytes as they are.
    std::string AsText() const;
    // The value as a number; text is parsed leniently ('.' decimal point).
    // Returns false when there is no number.
    bool TryAsDouble(double& out) const;
    bool TryAsInt64(int64_t& out) const;
    // True when a value is "true": booleans, non-zero numbers, texts such as
    // "T", "Y", "true", "1".
    bool AsBoolean() const;

    bool operator==(const TVirtualValue&) const = default;

private:
    template <class T, class V>
    void SetAs(uint8_t kind, V v) {
        if (auto* held = std::get_if<T>(&Value)) *held = v;
        else Value.emplace<T>(v);
        Kind = kind;
    }
};

// VirtualContainsValue of the table classes.
inline bool VirtualContainsValue(const TVirtualValue& v) { return v.ContainsValue(); }

}  // namespace kalverin
