#pragma once

#include "app/ui/conversation/page/MessageFileLoad.h"
#include "core/model/DatabaseValue.h"
#include "core/model/Records.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class Clock;
class LaunchStatus;

// What one message view shows of its message and its file, without a widget (QtCore only). It
// reads the file's recorded path and the file itself together on a worker, again whenever what
// the read depends on changes (the folder, the format, the folder's state, the database), and
// drops results that a newer read replaced. Dates come from the injected clock. One signal,
// `changed`, says that anything shown changed.
class MessageViewModel final : public QObject {
    Q_OBJECT

public:
    // What a read depends on, compared as a whole.
    struct ReadKey {
        std::string mappingId;
        std::string messageId;
        std::optional<std::string> outputPath;
        std::optional<Bytes> bookmark;
        std::string messageFormat;
        bool writing = false;
        bool locked = false;

        bool operator==(const ReadKey&) const = default;
    };

    MessageViewModel(LaunchStatus& launchStatus, const Clock& clock, MessageRecord message,
                     MappingRecord mapping, QObject* parent = nullptr);
    ~MessageViewModel() override;

    void setMapping(MappingRecord mapping);

    const MessageRecord& message() const { return message_; }
    const MappingRecord& mapping() const { return mapping_; }
    const MessageFileLoad& load() const { return load_; }
    // The file's path inside the output folder, as the last finished read found it.
    const std::optional<std::string>& relativePath() const { return relativePath_; }
    std::optional<std::string> summary() const;
    std::vector<std::string> propertyValues(const std::string& key) const;
    ReadKey readKey() const;
    // "Mon 1 Jan, 10:00" in the clock's year, "1 Jan 2023, 10:00" in another; the long form.
    QString dateText() const;
    QString dateHelp() const;
    // How many reads started, for tests.
    std::uint64_t readsStarted() const { return readsStarted_; }

    struct ReadResult {
        std::optional<std::string> relativePath;
        MessageFileLoad load;
        // The path was what the last read found and nothing else changed: nothing was read.
        bool unchanged = false;
    };

Q_SIGNALS:
    void changed();

private:
    void refresh(bool databaseChanged);
    void startRead(bool keyChanged);
    void apply(ReadResult result);

    LaunchStatus& launchStatus_;
    const Clock& clock_;
    MessageRecord message_;
    MappingRecord mapping_;
    std::optional<ReadKey> key_;
    std::optional<std::string> summary_;
    MessageFileLoad load_;
    std::optional<std::string> relativePath_;
    std::uint64_t generation_ = 0;
    std::uint64_t readsStarted_ = 0;
};

} // namespace corvane
