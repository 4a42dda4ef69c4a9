#pragma once
// TConvertItem: the one reusable conversion item of a session. ConfigOne
// hands it the current source and destination options and the rows and misc
// options of the session (none owned).

namespace kalverin {

class TSourceOptions;
class TTableDestOptions;
class TConvertRowsSelectOptions;
class TConvertMiscOptions;

class TConvertItem {
public:
    void Configure(TSourceOptions* source, TTableDestOptions* dest, TConvertRowsSelectOptions* rows,
                   TConvertMiscOptions* misc) {
        source_ = source;
        dest_ = dest;
        rows_ = rows;
        misc_ = misc;
    }
    TSourceOptions* SourceOptions() const { return source_; }
    TTableDestOptions* DestOptions() const { return dest_; }

private:
    TSourceOptions* source_ = nullptr;
    TTableDestOptions* dest_ = nullptr;
    TConvertRowsSelectOptions* rows_ = nullptr;
    TConvertMiscOptions* misc_ = nullptr;
};

}  // namespace kalverin
