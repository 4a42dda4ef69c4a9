#pragma once
// The database side objects that option models work with: the source and
// destination database object factories and convert object factories of the
// running application. The application publishes them once at start-up (tests
// publish their own); models read them when they need a catalogue, a
// connection, a reader or a writer. Pointers are not owned; any may be null.

namespace kalverin {

class TDBObjectFactory;
class TDBConvertObjectFactory;

struct TConvertContext {
    TDBObjectFactory* SourceDB = nullptr;
    TDBObjectFactory* DestDB = nullptr;
    TDBConvertObjectFactory* SourceConvert = nullptr;
    TDBConvertObjectFactory* DestConvert = nullptr;
};

const TConvertContext& CurrentConvertContext();
void PublishConvertContext(const TConvertContext& context);

}  // namespace kalverin
