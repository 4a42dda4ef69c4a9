/*
 * Runs every item of a convert session and reports each outcome. Execute binds the convert
 * outputer. ExecuteItems then resets the run's counters and creates an item verifier when a verify
 * mode is set. It hands the items to the parallel path or to a serial loop over RunItem, and
 * WriteSummary ends the run. The parallel path is taken for a many-to-many map with more than one
 * job and no verifier. A TItemRun bundles the session, converter and status and report callbacks
 * that one loop uses. stopped_ is the shared stop flag, and workersMutex_ guards verifier_ so that
 * Stop can reach the verifier while it exists.
 */
#include "session/SessionExecutor.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/Error.h"
#include "engine/BatchOutputer.h"
#include "engine/IterativeConverter.h"
#include "engine/Outputer.h"
#include "log/Log.h"
#include "session/ConvertItem.h"
#include "session/ConvertContext.h"
#include "session/ConvertSession.h"
#include "session/NToNItemMapOptions.h"
#include "session/ItemVerifier.h"

namespace kalverin {

TConvertSessionExecutor::TConvertSessionExecutor() : converter_(std::make_unique<TGridDataConverter>()) {}
TConvertSessionExecutor::~TConvertSessionExecutor() = default;

void TConvertSessionExecutor::SetSession(TConvertSession* session) {
    TSessionExecutor::SetSession(session);
    // The converter always works on the current session's item; clearing the session clears it
    // too.
    converter_->SetConvertItem(session ? &session->Item() : nullptr);
}

void TConvertSessionExecutor::Stop() {
    // Set first so that items, verification and failure texts all see the stop. ExecuteItems
    // clears the flag only at its end, so a Stop issued before a run starts still applies to it.
    stopped_ = true;
    converter_->Stop();
    StopWorkers();
    {
        std::lock_guard lock(workersMutex_);
        // Read under the lock ExecuteItems uses to publish and clear verifier_, so the pointer is
        // never used after the verifier is gone.
        if (verifier_) verifier_->Stop();
    }
    if (outputer_) {
        try {
            // A failure to show the message is only logged, so Stop does not throw from here.
            outputer_->Output("Stopped");
        } catch (const std::exception& e) {
            TLog::GetLogger()->Debug(e.what());
        }
    }
}

bool TConvertSessionExecutor::AllSucceeded() const {
    // True only when Execute did not throw, no stop ended the run, no item failed and every item
    // was started. A run cut short by a stop leaves startedItems_ below itemCount_.
    return !executeFailed_ && !wasStopped_ && failedItems_.empty() && startedItems_ == itemCount_;
}

void TConvertSessionExecutor::Status(const std::string& text) {
    if (outputer_) outputer_->Output(text);
    TLog::GetLogger()->Debug(text);
}

void TConvertSessionExecutor::DumpSession() {
    TLogger* log = TLog::GetLogger();
    {
        // The probe truncates the file and writes one newline to learn first whether it is
        // writable; the scope closes it before SaveOptions rewrites it.
        std::ofstream probe(DumpFile, std::ios::trunc);
        if (!probe || !(probe << "\n") || !probe.flush()) {
            log->Debug("Cannot create template session file \"" + DumpFile + "\": cannot write the file");
            return;
        }
    }
    try {
        // The saved file is read back whole and logged at debug level; failures here are logged
        // and never stop the run.
        session_->SaveOptions(DumpFile);
        std::ifstream in(DumpFile);
        std::stringstream text;
        text << in.rdbuf();
        log->Debug(text.str());
    } catch (const std::exception& e) {
        log->Debug("Cannot dump session file: " + std::string(e.what()));
    }
}

bool TConvertSessionExecutor::Execute() {
    executeFailed_ = false;
    bool result = false;
    // Dumping runs before the try block, and a failure there cannot fail the run.
    if (!DumpFile.empty() && session_) DumpSession();
    try {
        if (!session_) throw EKalverinError("TConvertSessionExecutor.Execute: no session");
        itemCount_ = session_->GetItemCount();
        if (batchOutputer_) {
            batchOutputer_->Reset();
            batchOutputer_->SetItemCount(static_cast<long long>(itemCount_));
        }
        // A null outputer_ also fails this cast, so a run always needs a convert outputer.
        convertOutputer_ = dynamic_cast<TConvertOutputer*>(outputer_);
        if (!convertOutputer_)
            throw EKalverinError("TConvertSessionExecutor.Execute: the outputer is not a convert outputer");
        convertOutputer_->SetStatus(&converter_->Status());
        convertOutputer_->Bind();
        ExecuteItems();
        // Failed items are counted rather than thrown, so the result can be true while
        // AllSucceeded is false.
        result = true;
    } catch (const std::exception& e) {
        executeFailed_ = true;
        // Showing the error may itself throw; that second error is logged and swallowed, so the
        // first one is still logged below.
        try {
            if (outputer_) outputer_->Output(e.what());
        } catch (...) {
            LogCaughtException(TLogLevel::Debug, "TConvertSessionExecutor.Execute: the error could not be shown");
        }
        TLog::GetLogger()->Error("In TConvertSessionExecutor.Execute, " + std::string(e.what()));
    }
    // Runs after both success and failure.
    if (AfterRun) AfterRun();
    return result;
}

std::string TConvertSessionExecutor::FailureText(const std::exception& e) const {
    // A statement cancelled or a connection broken by a stop fails with the
    // driver's words; the item was stopped, and says so.
    if (!stopped_) return e.what();
    // The driver's message is kept in the debug log.
    TLog::GetLogger()->Debug(std::string("Stopped during: ") + e.what());
    return "stopped";
}

void TConvertSessionExecutor::ItemFailure(const TItemRun& run, const std::string& place, const std::string& message) {
    run.status("Convert Failed");
    run.status("ConvertSessionExecutor.Convert " + place + " Exception");
    run.status(message);
    ReportResult(run, "Failed");
    TLog::GetLogger()->Error("In " + place + ", " + message);
}

void TConvertSessionExecutor::ReportResult(const TItemRun& run, const std::string& result) {
    if (!run.report) return;
    // Without a session the item is reported by its source name, with zero rows and no
    // destination.
    if (!run.session) return run.report(result, run.sourceName, 0, "");
    run.report(result, run.session->GetSourceName(), run.converter->Status().ConvertedRows, run.session->GetDestName());
}

TConvertSessionExecutor::TItemRun TConvertSessionExecutor::SerialRun() {
    TItemRun run;
    run.session = session_;
    run.converter = converter_.get();
    run.status = [this](const std::string& text) { Status(text); };
    if (batchOutputer_) {
        run.report = [this](const std::string& result, const std::string& source, long long count,
                            const std::string& dest) {
            batchOutputer_->SelectItem(source);
            batchOutputer_->SetStatus(result);
            // The count is not set for a failed item.
            if (result != "Failed") batchOutputer_->SetCount(count);
            batchOutputer_->SetDestination(dest);
        };
    }
    run.checks = &ConnectionChecks;
    return run;
}

int TConvertSessionExecutor::EffectiveJobs() const {
    // A Jobs value above 0 overrides the session's setting. Example: Jobs 0 with a session asking
    // for 4 gives 4; Jobs 99 gives MaxJobs (16); a negative session value gives 1.
    const int jobs = Jobs > 0 ? Jobs : (session_ ? session_->Misc().Jobs : 1);
    return std::clamp(jobs, 1, TConvertMiscOptions::MaxJobs);
}

TConvertSessionExecutor::TItemOutcome TConvertSessionExecutor::RunItem(size_t i, const TItemRun& run) {
    TItemOutcome outcome;
    // A connection lost since the last item is opened again once.
    for (const auto& check : *run.checks) {
        // A connection that cannot be reopened is only logged, and the item is still attempted.
        if (!check()) TLog::GetLogger()->Error("A database connection is lost and could not be opened again.");
    }
    try {
        run.session->ConfigOne(i);
        outcome.entry = run.session->SourceSet().Current().GetOneLineDescription();
    } catch (const std::exception& e) {
        try {
            // ConfigOne may have failed before the source was set up, so describing it is tried on
            // its own and may fail too.
            outcome.entry = run.session->SourceSet().Current().GetOneLineDescription();
        } catch (...) {
            LogCaughtException(TLogLevel::Debug, "ConvertSession.ConfigOne: the item cannot be described");
        }
        if (outcome.entry.empty()) outcome.entry = "Item on index: " + std::to_string(i);
        ItemFailure(run, "ConvertSession.ConfigOne(" + std::to_string(i) + ")", FailureText(e));
        outcome.failed = true;
        return outcome;
    }
    // A verify-only run prepares both sides and compares them without converting any rows.
    if (VerifyOnly) {
        try {
            run.session->SourceSet().Current().PrepareConvert();
            run.session->DestSet().Current().PrepareConvert();
        } catch (const std::exception& e) {
            ItemFailure(run, "Verify", FailureText(e));
            outcome.failed = true;
            return outcome;
        }
        // run.verifier is set here: VerifyOnly always makes VerifyMode non-empty, so ExecuteItems
        // creates a verifier and takes the serial path, which stores it in the run.
        outcome.failed = !VerifyItem(run, *run.verifier);
        return outcome;
    }
    TGridDataConverter& converter = *run.converter;
    try {
        // The verifier sees the destination before any row is written.
        if (run.verifier) run.verifier->BeforeItem(run.session->DestSet().Current());
        converter.Execute();
    } catch (const std::exception& e) {
        // The converter's current step, when it has one, is logged in place of the exception text.
        const std::string step = converter.Step().empty() ? e.what() : converter.Step();
        TLog::GetLogger()->Debug("MaybeExceptReason: " + step +
                                 " , DataIndex: " + std::to_string(converter.DataIndex()) + ". ");
        ItemFailure(run, "GridDataConverter.Execute", FailureText(e));
        // What the item wrote before the failure stays in the destination:
        // counted, and said, so that a rerun does not add it blindly.
        const TConvertStatus& status = converter.Status();
        run.status(RowCountsText(status));
        const std::string kept = KeptRowsText(status);
        if (!kept.empty()) {
            run.status(kept);
            TLog::GetLogger()->Info(kept);
        }
        // Rows converted before the failure still count toward the run's total.
        outcome.converted = status.ConvertedRows;
        outcome.failed = true;
        return outcome;
    }
    try {
        // A failure after the rows are written is logged at debug level only and does not fail the
        // item.
        run.session->AfterConvertOne(i);
    } catch (const std::exception& e) {
        TLog::GetLogger()->Debug("ConvertSession.AfterConvertOne(" + std::to_string(i) + "): " + e.what());
    }
    const auto& status = converter.Status();
    // Rows refused because the table holds their keys (an Append run again):
    // said once, with what refreshes a table instead.
    const std::string keyHeld = KeyHeldText(status);
    if (!keyHeld.empty()) {
        run.status(keyHeld);
        TLog::GetLogger()->Error(outcome.entry + ": " + keyHeld);
        // The note stays in the entry, so the summary's list of failed items shows it when the
        // item counts as failed.
        outcome.entry += " (" + keyHeld + ")";
    }
    outcome.converted = status.ConvertedRows;
    outcome.changes = status.Changes;
    // A refused row or a stop makes the item partly done: it is reported as Partly and listed as
    // failed in the summary.
    outcome.failed = converter.IsStopped() || status.ErrorRows > 0;
    ReportResult(run, outcome.failed ? "Partly" : "Success");
    // A stopped item's rows are not all there; the stop says so already.
    if (run.verifier && !converter.IsStopped() && !stopped_ && !VerifyItem(run, *run.verifier)) outcome.failed = true;
    return outcome;
}

std::string TConvertSessionExecutor::VerifyMode() const {
    const std::string mode = session_->Misc().Verify;
    // A verify-only run whose session has no mode checks counts; otherwise the session's mode is
    // used, even when it is empty.
    return mode.empty() && VerifyOnly ? "Count" : mode;
}

bool TConvertSessionExecutor::VerifyItem(const TItemRun& run, TItemVerifier& verifier) {
    std::string mismatch;
    try {
        TTableDestOptions& dest = run.session->DestSet().Current();
        // The load type the writer used: an incremental item upserts whatever the session says.
        const std::string& written = dest.TableStruct().WriteMode;
        // Example: a verify-only run passes "None"; when the writer recorded a write mode, that
        // mode is passed in place of the session's LoadType; with none recorded, LoadType is
        // passed.
        mismatch = verifier.Verify(run.session->SourceSet().Current(), dest, run.session->RowsSelect(),
                                   VerifyOnly        ? "None"
                                   : written.empty() ? dest.TableOptions.LoadType
                                                     : written);
    } catch (const std::exception& e) {
        // A verification cut short by a stop returns false without counting as a verify failure.
        if (stopped_) {
            // Stopped: nothing was found wrong, and nothing proved right.
            TLog::GetLogger()->Debug(std::string("Verify stopped: ") + e.what());
            run.status("Verify " + VerifyMode() + ": stopped");
            ReportResult(run, "Failed");
            return false;
        }
        // Any other error counts as a mismatch that carries the error's text.
        mismatch = std::string("Verify failed: ") + e.what();
    }
    if (mismatch.empty()) {
        // The status says whether the check was made now or left for the last item that loads this
        // table, as Defers decides.
        const bool deferred = TItemVerifier::Defers(run.session->DestSet().Current());
        run.status(
            "Verify " + VerifyMode() +
            (deferred ? ": with the last item that loads this table" : ": the destination holds the source's rows"));
        return true;
    }
    ++verifyFailures_;
    run.status(mismatch);
    TLog::GetLogger()->Error(run.session->SourceSet().Current().GetOneLineDescription() + ": " + mismatch);
    ReportResult(run, "Failed");
    return false;
}

void TConvertSessionExecutor::ExecuteItems() {
    verifyFailures_ = 0;
    std::unique_ptr<TItemVerifier> verifier;
    if (!VerifyMode().empty()) {
        // The verifier works on the session thread's logged-on databases, so both must be present.
        const TConvertContext& context = CurrentConvertContext();
        if (!context.SourceDB || !context.DestDB) throw EKalverinError("Verify: both databases must be logged on.");
        verifier = std::make_unique<TItemVerifier>(VerifyMode(), *context.SourceDB, *context.DestDB);
    }
    // A stop reaches the verifier while it exists.
    struct TVerifierShown {
        TConvertSessionExecutor& executor;
        TVerifierShown(TConvertSessionExecutor& e, TItemVerifier* verifier) : executor(e) {
            std::lock_guard lock(executor.workersMutex_);
            executor.verifier_ = verifier;
            // A Stop that came before the verifier was published is applied here, under the lock
            // that Stop uses.
            if (verifier && executor.stopped_) verifier->Stop();
        }
        // Clears the pointer on every exit, exceptions included; as `shown` is declared after
        // `verifier`, this runs before the verifier is destroyed.
        ~TVerifierShown() {
            std::lock_guard lock(executor.workersMutex_);
            executor.verifier_ = nullptr;
        }
    } shown{*this, verifier.get()};
    totalRecords_ = 0;
    totalChanges_.Clear();
    startedItems_ = 0;
    failedItems_.clear();
    wasStopped_ = false;
    // A Stop of an earlier run is forgotten; one that came before this run started is kept.
    converter_->ClearStop();
    if (stopped_) converter_->Stop();
    Status("Start Convert");
    // Items are verified on the run's own connections, one after another.
    const int jobs = EffectiveJobs();
    // The parallel path needs a many-to-many map, more than one job and more than one item; any
    // verify mode forces the serial loop.
    if (!verifier && jobs > 1 && itemCount_ > 1 && dynamic_cast<TNToNItemMapOptions*>(&session_->ItemMap()))
        ExecuteItemsInParallel(jobs);
    else ExecuteItemsOneByOne(verifier.get());
    // The stop is recorded for AllSucceeded and then cleared, so the next run starts without it.
    wasStopped_ = stopped_;
    stopped_ = false;
    WriteSummary();
}

void TConvertSessionExecutor::ExecuteItemsOneByOne(TItemVerifier* verifier) {
    TItemRun run = SerialRun();
    run.verifier = verifier;
    // A stop ends the loop before the next item; items never started are not counted in
    // startedItems_.
    for (size_t i = 0; i < itemCount_ && !stopped_; ++i) {
        ++startedItems_;
        const TItemOutcome outcome = RunItem(i, run);
        totalRecords_ += outcome.converted;
        // Change counts are summed kind by kind over every item, failed ones included.
        for (int kind = 0; kind < vcKindCount; ++kind) totalChanges_.Counts[kind] += outcome.changes.Counts[kind];
        if (outcome.failed) failedItems_.push_back(outcome.entry);
    }
    // A destination that several items share is finished once, after the last.
    try {
        // Runs even after a stop or failed items.
        converter_->FinishSharedWriter();
    } catch (const std::exception& e) {
        // The rows of the items did not all reach the shared destination.
        ItemFailure(run, "GridDataConverter.FinishSharedWriter", e.what());
        // Adds an entry naming the destination to the list of failed items.
        failedItems_.push_back("Dest: " + session_->GetDestName());
    }
}

void TConvertSessionExecutor::WriteSummary() {
    const std::string unit = session_->UnitWord();
    Status("Total Convert Records: " + std::to_string(totalRecords_));
    if (totalChanges_.Any()) Status("Total values changed or refused: " + totalChanges_.CountsText());
    Status("End Convert");
    if (!VerifyMode().empty()) {
        Status(verifyFailures_ == 0 ? "Verify " + VerifyMode() + ": no difference found"
                                    : "Verify " + VerifyMode() + " failed for " + std::to_string(verifyFailures_) +
                                          " of " + std::to_string(startedItems_) + " " + unit);
    }
    // Item counts are listed only for sessions of more than one item.
    if (itemCount_ > 1) {
        Status("Total " + std::to_string(itemCount_) + " " + unit);
        Status("Converted " + std::to_string(startedItems_) + " " + unit);
        // Succeeded is started minus failed: 5 started with 2 failed shows 3.
        Status("Succeeded " + std::to_string(startedItems_ - failedItems_.size()) + " " + unit);
        Status("Failed (partly) " + std::to_string(failedItems_.size()) + " " + unit);
        if (!failedItems_.empty()) {
            Status("Failed (partly) " + unit + ":");
            for (const auto& e : failedItems_) Status(e);
        }
    }
    if (batchOutputer_) batchOutputer_->SetTotalRecords(totalRecords_);
}

}  // namespace kalverin
