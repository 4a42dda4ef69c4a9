#pragma once
// Outputers turn what the engine does into what the user sees. TOutputer
// writes lines to the session log file; TConvertOutputer binds to the row
// loop's status events; TLogConvertOutputer is the command line's. Outputers
// are called on the loop's thread; Output serialises its file writes with
// the file log appender's lock, so several threads may write one file.
// A log file that cannot be written makes Output raise.

#include <string>

namespace kalverin {

struct TConvertStatus;

class TOutputer {
public:
    virtual ~TOutputer() = default;
    void SetFileName(const std::string& fileName) { fileName_ = fileName; }
    const std::string& FileName() const { return fileName_; }

    // Bind attaches the display the lines go to; Clear empties it.
    virtual void Bind() = 0;
    virtual void Clear() {}
    // Appends "[" + yyyy-mm-dd hh:mm:ss:zzz + "] " + text + CR LF to the file
    // when a file name is set.
    virtual void Output(const std::string& text);

private:
    std::string fileName_;
};

class TConvertOutputer : public TOutputer {
public:
    void SetStatus(TConvertStatus* status) { status_ = status; }
    TConvertStatus* Status() const { return status_; }
    // Puts OnError, OnMessage, OnStart, OnEnd and OnProgress into the status's event slots.
    void Bind() override;

    virtual void OnError() = 0;
    virtual void OnMessage() = 0;
    virtual void OnStart() = 0;
    virtual void OnEnd() = 0;
    virtual void OnProgress() = 0;
    // Progress of one of several items that run at once, named by its tag
    // (a session of many items may have several running); ItemDone when it
    // ended. Called on the thread that runs the session. Nothing here.
    virtual void ItemProgress(const std::string& tag, long long rows, long long total, double startTime) {}
    virtual void ItemDone(const std::string& tag) {}

protected:
    TConvertStatus* status_ = nullptr;
};

// The command line's outputer: failures and messages as they come, and per
// item its descriptions and "n records    Elapsed: hh:mm:ss" line.
class TLogConvertOutputer : public TConvertOutputer {
public:
    void OnError() override;
    void OnMessage() override;
    void OnStart() override {}
    void OnEnd() override;
    void OnProgress() override {}
};

}  // namespace kalverin
