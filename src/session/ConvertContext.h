#pragma once
// The database side objects that option models work with: the source and
// destination database object factories and convert object factories of the
// running application. The application publishes them once at start-up (tests
// publish their own); models read them when they need a catalogue, a
// connection, a reader or a writer. Pointers are not owned; any may be null.
// Publish on the main thread before other threads read it.

namespace kalverin {

class TDBObjectFactory;
class TDBConvertObjectFactory;

struct TConvertContext {
    TDBObjectFactory* SourceDB = nullptr;
    TDBObjectFactory* DestDB = nullptr;
    TDBConvertObjectFactory* SourceConvert = nullptr;
    TDBConvertObjectFactory* DestConvert = nullptr;
};

// The context of the calling thread: the one a TThreadConvertContext set on
// it, else the published one.
const TConvertContext& CurrentConvertContext();
void PublishConvertContext(const TConvertContext& context);

// Gives the calling thread its own context while it lives (an item that runs
// beside others works on its own connections); the published one is untouched.
class TThreadConvertContext {
public:
    explicit TThreadConvertContext(const TConvertContext& context);
    ~TThreadConvertContext();
    TThreadConvertContext(const TThreadConvertContext&) = delete;
    TThreadConvertContext& operator=(const TThreadConvertContext&) = delete;

private:
    TConvertContext context_;
    const TConvertContext* previous_;
};

}  // namespace kalverin
