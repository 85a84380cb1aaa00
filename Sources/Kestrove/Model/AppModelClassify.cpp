/*
 * Runs the classifier over the archive on a background thread and brings its log lines, its
 * summary and its end back to the main thread. The worker reaches the model only through posts
 * that hold it weakly. The cancellation object is shared between worker and model, and withdrawing
 * consent cancels a run through it. classifying_ blocks a second run and stays true until the
 * reload after a successful run has ended.
 */
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/CompletionNotices.h"
#include "KestroveCore/Classifier.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"

#include <QUrl>

namespace kestrove {

namespace {

// What one run hands back to the main thread: the result, or none when it failed or was cancelled.
struct ClassificationOutcome {
    std::optional<Classifier::Result> result;
    // Taken from the cancellation object, not from the type of the exception: an error that
    // arrives after a cancel counts as a withdrawal and is not reported.
    bool cancelled = false;
    // Why no request could be sent at all (a library missing); said as it is.
    std::string unsendable;
};

} // namespace

// The list grows in place, so both signals are emitted by hand, one before the change and one
// after it.
void AppModel::appendClassifyLog(const QString& line) {
    emit willChange();
    classifyLog_.append(line);
    emit classifyLogChanged();
}

void AppModel::runClassification() {
    if (!classifyOptin_ || classifying_ || archiveUnavailable_) {
        return;
    }
    publish(classifying_, true, &AppModel::classifyingChanged);
    publish(classifyLog_, QStringList{}, &AppModel::classifyLogChanged);
    publish(classifySummary_, QString(), &AppModel::classifySummaryChanged);

    // Shared, so the object stays valid for a worker that is still running after the model has
    // reset classificationTask_ or is gone.
    auto cancellation = std::make_shared<TaskCancellation>();
    classificationTask_ = cancellation;

    QPointer<AppModel> weak(this);
    auto db = store_->db;
    // The same choice as in classifierHost(), so the host shown is the one the data goes to.
    const std::string endpoint = environment_.classifierEndpoint.empty() ? Classifier::defaultEndpoint()
                                                                         : environment_.classifierEndpoint;
    background::run(TaskPriority::utility, [weak, db, endpoint, cancellation] {
        ClassificationOutcome outcome;
        try {
            Classifier classifier(db, {}, endpoint);
            // Each line is posted as it comes; the main thread runs the posts in order.
            const Classifier::Result result = classifier.run(
                classificationPageLimit,
                [weak](const std::string& line) {
                    background::onMain(weak, [line = QString::fromStdString(line)](AppModel& model) {
                        model.appendClassifyLog(line);
                    });
                },
                cancellation.get());
            // The run can return normally although it was cancelled meanwhile. Throwing here keeps
            // its result out of the outcome.
            if (cancellation->isCancelled()) {
                throw platform::CancelledError();
            }
            outcome.result = result;
        } catch (const platform::MissingLibraryError& error) {
            // Tested before cancelled on the main thread, so this reason is shown even when the
            // run was also cancelled.
            outcome.unsendable = error.what();
            platform::log(std::string("classification failed: ") + error.what());
        } catch (const std::exception& error) {
            outcome.cancelled = cancellation->isCancelled();
            if (!outcome.cancelled)
                platform::log(std::string("classification failed: ") + error.what());
        } catch (...) {
            outcome.cancelled = cancellation->isCancelled();
        }

        background::onMain(weak, [weak, outcome](AppModel& model) {
            // Each way out below must end in this, or classifying_ stays true and no further run
            // can start. It checks the model itself because after a reload it runs later than this
            // block.
            auto finish = [weak] {
                if (weak) {
                    weak->publish(weak->classifying_, false, &AppModel::classifyingChanged);
                    weak->classificationTask_.reset();
                }
            };
            if (!outcome.result) {
                // A withdrawal is silent; its notice is already the summary.
                if (!outcome.unsendable.empty()) {
                    model.appendClassifyLog(QStringLiteral("Classification failed: %1.")
                                                .arg(QString::fromStdString(outcome.unsendable)));
                } else if (!outcome.cancelled) {
                    model.appendClassifyLog(QStringLiteral("Classification failed. Please try again."));
                }
                finish();
                return;
            }
            // Consent may be withdrawn after the worker's last check. The summary then holds the
            // notice of that, which a result must not replace.
            if (model.classifyOptin_) {
                const Classifier::Result& result = *outcome.result;
                // With 12 domains, 340 pages and a coverage of 61.6 this reads "+12 domains, +340
                // pages — 62% of visits classified".
                model.publish(model.classifySummary_,
                              QStringLiteral("+%1 domains, +%2 pages — %3% of visits classified")
                                  .arg(result.domains)
                                  .arg(result.pages)
                                  .arg(QString::asprintf("%.0f", result.coveragePct)),
                              &AppModel::classifySummaryChanged);
            }
            model.reload([weak, finish] {
                if (weak) {
                    weak->reloadAttention();
                    if (weak->environment_.services.userDefaults) {
                        VeskCompletionNotices::postIfWindowHidden(
                            weak->notifications(),
                            weak->environment_.anyWindowVisible,
                            QStringLiteral("Classification complete"),
                            QStringLiteral("Open Kestrove to review categorized history."),
                            *weak->environment_.services.userDefaults);
                    }
                }
                finish();
            });
        });
    });
}

// Cancelling only asks the worker to stop. classifying_ stays true until the worker has posted
// back, so switching consent off and on again does not start a second run beside the first.
void AppModel::setClassifyOptin(bool on) {
    publish(classifyOptin_, on, &AppModel::classifyOptinChanged);
    store_->metaSet("classify_optin", on ? "1" : "0");
    store_->metaSet("classify_consent_version", on ? "2" : "");
    if (on) {
        return;
    }
    if (classificationTask_) {
        classificationTask_->cancel();
    }
    publish(classifySummary_,
            QStringLiteral("Classification disabled. Previously sent data cannot be recalled."),
            &AppModel::classifySummaryChanged);
}

// The host alone, without scheme, port or path; empty when the endpoint has none.
QString AppModel::classifierHost() const {
    const std::string endpoint = environment_.classifierEndpoint.empty() ? Classifier::defaultEndpoint()
                                                                         : environment_.classifierEndpoint;
    return QUrl(QString::fromStdString(endpoint)).host();
}

} // namespace kestrove
