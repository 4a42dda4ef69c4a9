/*
 * Checks, reprints and serialises the text of three CLR-backed kinds: hierarchyid, geography and
 * geometry. ParseClrValue only validates, by running the same parsers the output paths use, and
 * stores the text unchanged; any rejection is thrown as a 6522 server error. ClrValueText reparses
 * spatial text with TWktReader and prints it in normal form through ShapeText. ClrValueBytes packs
 * hierarchyid labels bit by bit through HierarchyLevels and TBitWriter, and lays out spatial
 * shapes as points, figures and shapes in SpatialBytes. Every other kind passes through each entry
 * point unchanged.
 */
#include "ClrValues.h"

#include "SqlError.h"

#include <charconv>
#include <cstring>
#include <vector>

namespace kalverin::tds {

namespace {

// The error SQL Server raises when a CLR type's Parse rejects a text.
[[noreturn]] void Rejected(const std::string& type, const std::string& why) {
    // Never returns, so the local bad() and Bad() helpers can end any parse path. The specific
    // reason is embedded inside the generic 6522 text.
    throw ESqlServerError(6522,
                          "A .NET Framework error occurred during execution of user-defined routine or aggregate \"" +
                              type + "\": " + why,
                          16, 2);
}

// --- hierarchyid

// Bits written most significant first, the last byte padded with zeros.
class TBitWriter {
public:
    // Writes the low `bits` bits of value, most significant first; higher bits are ignored.
    // Example: Put(0b01,2), Put(2,2), Put(1,1) gives bits 01101, padded to the byte 0x68.
    void Put(unsigned value, int bits) {
        for (int k = bits - 1; k >= 0; --k) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> k) & 1u) bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (used_ % 8)));
            ++used_;
        }
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    // Count of bits written so far; used_ % 8 is the next free bit in the last byte, and 0 means a
    // fresh byte must be appended.
    int used_ = 0;
};

// One range of labels: its prefix bits and the width of the offset from its
// first label. The server encodes the small labels a fixture uses.
struct TLabelRange {
    // Inclusive bounds; label minus first must fit offsetBits. For example, -8..-1 maps to 0..7 in
    // 3 bits, and 4..7 maps to 0..3 in 2 bits.
    long long first, last;
    unsigned prefix;
    int prefixBits;
    int offsetBits;
};
// The ranges do not overlap, so the scan in HierarchyBytes matches at most one.
const TLabelRange kLabelRanges[] = {
    {-8, -1, 0b00111, 5, 3},
    {0, 3, 0b01, 2, 2},
    {4, 7, 0b100, 3, 2},
    {8, 15, 0b101, 3, 3},
};

// The labels of each level: "/1/2.5/" gives {{1}, {2, 5}}.
std::vector<std::vector<long long>> HierarchyLevels(std::string_view text) {
    // A copy, so the error message quotes the whole input.
    const std::string shown(text);
    auto bad = [&]() {
        Rejected("hierarchyid", "24001: SqlHierarchyId.Parse failed because the input string '" + shown +
                                    "' is not a valid string representation of a SqlHierarchyId node.");
    };
    std::vector<std::vector<long long>> levels;
    // "/" alone passes: the loop below never runs and the root yields zero levels. The empty
    // string is rejected.
    if (text.empty() || text.front() != '/' || text.back() != '/') bad();
    size_t p = 1;
    while (p < text.size()) {
        std::vector<long long> labels;
        for (;;) {
            size_t e = p;
            // An optional minus sign; digits marks where the digit run starts.
            if (e < text.size() && text[e] == '-') ++e;
            const size_t digits = e;
            while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
            // Needs at least one digit and rejects leading zeros such as "01", while "0" and "-0"
            // pass.
            if (e == digits || (e - digits > 1 && text[digits] == '0')) bad();
            long long v = 0;
            // Parses from p, so the sign is included; a value that overflows long long is
            // rejected.
            if (std::from_chars(text.data() + p, text.data() + e, v).ec != std::errc()) bad();
            labels.push_back(v);
            p = e;
            // A dot keeps the same level: "2.5" adds 2 and then 5. "1./" fails on the next pass
            // because no digits follow.
            if (p < text.size() && text[p] == '.') {
                ++p;
                continue;
            }
            break;
        }
        // Each level must close with '/', so "/1 /" is rejected here.
        if (p >= text.size() || text[p] != '/') bad();
        ++p;
        levels.push_back(labels);
    }
    return levels;
}

// Each label becomes a prefix, an offset and one end bit. Example: "/1/" gives 01, 01, 1, which
// pads to 0x58. The root "/" gives an empty string.
std::string HierarchyBytes(std::string_view text) {
    TBitWriter bits;
    for (const auto& labels : HierarchyLevels(text)) {
        for (size_t k = 0; k < labels.size(); ++k) {
            const TLabelRange* range = nullptr;
            for (const TLabelRange& r : kLabelRanges)
                if (labels[k] >= r.first && labels[k] <= r.last) range = &r;
            // This is a 50000 error, not a parse rejection. ParseClrValue accepts such labels, so
            // the failure appears only when bytes are requested.
            if (!range)
                throw ESqlServerError(
                    50000, "The test server encodes hierarchyid labels from -8 to 15 only: " + std::string(text) + ".",
                    16);
            bits.Put(range->prefix, range->prefixBits);
            bits.Put(static_cast<unsigned>(labels[k] - range->first), range->offsetBits);
            // 1 ends the level, 0 continues it after a dot.
            bits.Put(k + 1 == labels.size() ? 1u : 0u, 1);
        }
    }
    return bits.Bytes();
}

// --- spatial values (well-known text)

enum EShapeType : uint8_t {
    Point = 1,
    LineString = 2,
    Polygon = 3,
    MultiPoint = 4,
    MultiLineString = 5,
    MultiPolygon = 6
};

struct TPoint {
    double x = 0, y = 0;
};
using TFigure = std::vector<TPoint>;

struct TShape {
    EShapeType type = Point;
    std::vector<TFigure> figures;  // points and line strings: one; polygons: the rings
    std::vector<TShape> parts;     // the members of a multi-shape
    // True only for a shape read as "<NAME> EMPTY", whose figures and parts both stay empty.
    bool Empty() const { return figures.empty() && parts.empty(); }
};

class TWktReader {
public:
    // Keeps a view, so the text must outlive the reader; p_ is the read position.
    TWktReader(std::string_view text, EUdtKind kind) : s_(text), kind_(kind) {}

    // The whole input must be consumed apart from trailing whitespace, so "POINT (1 2) x" is
    // rejected.
    TShape Read() {
        TShape shape = Shape();
        Space();
        if (p_ != s_.size()) Bad();
        return shape;
    }

private:
    [[noreturn]] void Bad() const {
        Rejected(kind_ == EUdtKind::Geography ? "geography" : "geometry",
                 "24114: The well-known text (WKT) input '" + std::string(s_) + "' is not valid.");
    }
    void Space() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
    }
    bool Take(char c) {
        Space();
        // Whitespace is skipped even on a mismatch. That is harmless because every reader skips
        // whitespace first.
        if (p_ < s_.size() && s_[p_] == c) return ++p_, true;
        return false;
    }
    void Need(char c) {
        if (!Take(c)) Bad();
    }
    std::string Word() {
        Space();
        std::string w;
        while (p_ < s_.size() && ((s_[p_] >= 'A' && s_[p_] <= 'Z') || (s_[p_] >= 'a' && s_[p_] <= 'z')))
            w.push_back(static_cast<char>(s_[p_++] & ~0x20));
        return w;
    }
    double Number() {
        Space();
        double v = 0;
        const char* start = s_.data() + p_;
        // from_chars does not accept a leading '+', so it is stepped over here.
        if (p_ < s_.size() && s_[p_] == '+') ++start, ++p_;
        const auto r = std::from_chars(start, s_.data() + s_.size(), v);
        if (r.ec != std::errc()) Bad();
        p_ = static_cast<size_t>(r.ptr - s_.data());
        return v;
    }
    TPoint Coordinates() {
        // A braced list evaluates left to right, so x is read before y.
        TPoint pt{Number(), Number()};
        // For geography, y is the latitude. This error is thrown directly rather than through Bad,
        // so it carries its own 24201 text.
        if (kind_ == EUdtKind::Geography && (pt.y < -90 || pt.y > 90))
            Rejected("geography", "24201: Latitude values must be between -90 and 90 degrees.");
        return pt;
    }
    // "(x y, x y, ...)"
    TFigure Figure(size_t least) {
        TFigure f;
        Need('(');
        // At least one pair is always read; least then sets the minimum, so "(1 2)" fails for a
        // line string.
        do f.push_back(Coordinates());
        while (Take(','));
        Need(')');
        if (f.size() < least) Bad();
        return f;
    }
    TShape Polygon() {
        TShape shape;
        shape.type = EShapeType::Polygon;
        Need('(');
        do {
            // A ring needs four points and must close on its first point, as in "(0 0, 1 0, 1 1, 0
            // 0)".
            TFigure ring = Figure(4);
            if (ring.front().x != ring.back().x || ring.front().y != ring.back().y) Bad();
            shape.figures.push_back(ring);
        } while (Take(','));
        Need(')');
        return shape;
    }
    bool EmptyWord() {
        const size_t at = p_;
        if (Word() == "EMPTY") return true;
        // Rewinds when the next word is not EMPTY, so the following '(' is read normally.
        p_ = at;
        return false;
    }
    TShape Shape() {
        const std::string w = Word();
        TShape shape;
        if (w == "POINT") shape.type = EShapeType::Point;
        else if (w == "LINESTRING") shape.type = EShapeType::LineString;
        else if (w == "POLYGON") shape.type = EShapeType::Polygon;
        else if (w == "MULTIPOINT") shape.type = EShapeType::MultiPoint;
        else if (w == "MULTILINESTRING") shape.type = EShapeType::MultiLineString;
        else if (w == "MULTIPOLYGON") shape.type = EShapeType::MultiPolygon;
        else Bad();
        // Figures and parts stay empty, so Empty() holds and ShapeText prints "POINT EMPTY".
        if (EmptyWord()) return shape;
        switch (shape.type) {
            case EShapeType::Point: {
                Need('(');
                shape.figures.push_back({Coordinates()});
                Need(')');
                break;
            }
            case EShapeType::LineString: shape.figures.push_back(Figure(2)); break;
            // Polygon reads its own outer brackets and replaces the whole shape.
            case EShapeType::Polygon: shape = Polygon(); break;
            case EShapeType::MultiPoint:
                Need('(');
                do {
                    // Parts keep the default type, Point.
                    TShape point;
                    // Each point in its own brackets, or all of them bare.
                    if (Take('(')) {
                        point.figures.push_back({Coordinates()});
                        Need(')');
                    } else {
                        point.figures.push_back({Coordinates()});
                    }
                    shape.parts.push_back(point);
                } while (Take(','));
                Need(')');
                break;
            case EShapeType::MultiLineString:
                Need('(');
                do {
                    TShape line;
                    line.type = EShapeType::LineString;
                    line.figures.push_back(Figure(2));
                    shape.parts.push_back(line);
                } while (Take(','));
                Need(')');
                break;
            case EShapeType::MultiPolygon:
                Need('(');
                // Each member brings its own brackets: "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)),
                // ((…)))".
                do shape.parts.push_back(Polygon());
                while (Take(','));
                Need(')');
                break;
        }
        return shape;
    }

    std::string_view s_;
    EUdtKind kind_;
    size_t p_ = 0;
};

const char* ShapeName(EShapeType t) {
    switch (t) {
        case EShapeType::Point: return "POINT";
        case EShapeType::LineString: return "LINESTRING";
        case EShapeType::Polygon: return "POLYGON";
        case EShapeType::MultiPoint: return "MULTIPOINT";
        case EShapeType::MultiLineString: return "MULTILINESTRING";
        case EShapeType::MultiPolygon: return "MULTIPOLYGON";
    }
    // Reached only for values outside the enum.
    return "POINT";
}

std::string NumberText(double v) {
    char buf[40];
    // Produces the shortest text that round-trips: 1.0 gives "1" and 0.5 gives "0.5". That text
    // fits easily in 40 characters.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FigureText(const TFigure& f) {
    std::string out = "(";
    for (size_t k = 0; k < f.size(); ++k) out += (k ? ", " : "") + NumberText(f[k].x) + " " + NumberText(f[k].y);
    return out + ")";
}

// The shape's brackets without its name: "(1 2)", "((0 0, 1 0, 1 1, 0 0))".
std::string ShapeBody(const TShape& shape) {
    std::string out;
    // Multi-shapes recurse into their parts, and each part prints its own brackets.
    if (!shape.parts.empty()) {
        out = "(";
        for (size_t k = 0; k < shape.parts.size(); ++k) out += (k ? ", " : "") + ShapeBody(shape.parts[k]);
        return out + ")";
    }
    // A point or line string holds exactly one figure. Empty shapes never get here because
    // ShapeText checks first.
    if (shape.type != EShapeType::Polygon) return FigureText(shape.figures.front());
    out = "(";
    for (size_t k = 0; k < shape.figures.size(); ++k) out += (k ? ", " : "") + FigureText(shape.figures[k]);
    return out + ")";
}

std::string ShapeText(const TShape& shape) {
    // Example: "point(1  2)" is reprinted as "POINT (1 2)".
    if (shape.Empty()) return std::string(ShapeName(shape.type)) + " EMPTY";
    return std::string(ShapeName(shape.type)) + " " + ShapeBody(shape);
}

// Appends the value's bytes in host byte order.
void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void PutDouble(std::string& out, double v) { out.append(reinterpret_cast<const char*>(&v), 8); }

// The spatial serialisation: SRID, version 1, the property flags, then the
// points, figures and shapes (a single point or a line of two points with
// their coordinates only). Geography points go latitude first.
std::string SpatialBytes(EUdtKind kind, const TShape& shape) {
    const bool geography = kind == EUdtKind::Geography;
    std::vector<TPoint> points;
    struct TFigureEntry {
        uint8_t attribute;
        uint32_t offset;
    };
    std::vector<TFigureEntry> figures;
    struct TShapeEntry {
        int32_t parent;
        int32_t figure;
        uint8_t type;
    };
    std::vector<TShapeEntry> shapes;
    // Depth first, each shape is recorded before its parts, so a parent index always points
    // backward; figure is the first figure's index, or -1 when empty. Example: MULTIPOINT ((1 2),
    // (3 4)) gives the shapes {-1,0,4}, {0,0,1} and {0,1,1}.
    auto addShape = [&](const TShape& s, int32_t parent, auto& self) -> void {
        const int32_t index = static_cast<int32_t>(shapes.size());
        shapes.push_back({parent, s.figures.empty() && s.parts.empty() ? -1 : static_cast<int32_t>(figures.size()),
                          static_cast<uint8_t>(s.type)});
        for (size_t k = 0; k < s.figures.size(); ++k) {
            // 1: a point or line; polygons: 2 for the outer ring, 0 for holes.
            const uint8_t attribute = s.type == EShapeType::Polygon ? (k == 0 ? 2 : 0) : 1;
            figures.push_back({attribute, static_cast<uint32_t>(points.size())});
            points.insert(points.end(), s.figures[k].begin(), s.figures[k].end());
        }
        for (const TShape& part : s.parts) self(part, index, self);
    };
    // The lambda is passed to itself because it cannot name itself for recursion.
    addShape(shape, -1, addShape);

    std::string out;
    // The SRID is 4326 for geography and 0 for geometry.
    PutU32(out, geography ? 4326 : 0);
    out.push_back(1);
    // POINT EMPTY has no points, so it takes the full layout with zero points, zero figures and
    // one shape whose figure is -1.
    const bool singlePoint = shape.type == EShapeType::Point && points.size() == 1;
    const bool singleLine = shape.type == EShapeType::LineString && points.size() == 2;
    uint8_t flags = 0x04;  // valid
    if (singlePoint) flags |= 0x08;
    if (singleLine) flags |= 0x10;
    out.push_back(static_cast<char>(flags));
    auto putPoint = [&](const TPoint& pt) {
        // Geography writes latitude (y) first, then longitude.
        PutDouble(out, geography ? pt.y : pt.x);
        PutDouble(out, geography ? pt.x : pt.y);
    };
    // The short forms carry only coordinates, with no counts, figures or shapes.
    if (singlePoint || singleLine) {
        for (const TPoint& pt : points) putPoint(pt);
        return out;
    }
    PutU32(out, static_cast<uint32_t>(points.size()));
    for (const TPoint& pt : points) putPoint(pt);
    PutU32(out, static_cast<uint32_t>(figures.size()));
    for (const TFigureEntry& f : figures) {
        out.push_back(static_cast<char>(f.attribute));
        PutU32(out, f.offset);
    }
    PutU32(out, static_cast<uint32_t>(shapes.size()));
    for (const TShapeEntry& s : shapes) {
        // A parent of -1 is written as 0xFFFFFFFF.
        PutU32(out, static_cast<uint32_t>(s.parent));
        PutU32(out, static_cast<uint32_t>(s.figure));
        out.push_back(static_cast<char>(s.type));
    }
    return out;
}

}  // namespace

// The parse result is thrown away; the text is stored as given and normalised only when
// ClrValueText reads it.
std::string ParseClrValue(EUdtKind kind, std::string_view text) {
    switch (kind) {
        case EUdtKind::HierarchyId: HierarchyLevels(text); break;
        case EUdtKind::Geography:
        case EUdtKind::Geometry: TWktReader(text, kind).Read(); break;
        default: break;
    }
    return std::string(text);
}

std::string ClrValueText(EUdtKind kind, std::string_view stored) {
    // Spatial text is reparsed on each call; hierarchyid text is returned as stored.
    if (kind == EUdtKind::Geography || kind == EUdtKind::Geometry) return ShapeText(TWktReader(stored, kind).Read());
    return std::string(stored);
}

std::string ClrValueBytes(EUdtKind kind, std::string_view stored) {
    switch (kind) {
        // Label range errors surface here, not at parse time.
        case EUdtKind::HierarchyId: return HierarchyBytes(stored);
        case EUdtKind::Geography:
        case EUdtKind::Geometry: return SpatialBytes(kind, TWktReader(stored, kind).Read());
        default: return std::string(stored);
    }
}

}  // namespace kalverin::tds
