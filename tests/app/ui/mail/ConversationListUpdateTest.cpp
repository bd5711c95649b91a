#include "app/state/WorkerPool.h"
#include "app/ui/mail/ConversationListChanges.h"
#include "app/ui/mail/ConversationListModel.h"
#include "app/ui/mail/ConversationListUpdater.h"
#include "app/ui/mail/ConversationListView.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/ui/mail/MailTestData.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <string>
#include <vector>

namespace corvane::testing {
namespace {

const std::int64_t day = 86'400;

// Conversations "t0" (newest) to "t<count - 1>", a day apart.
std::vector<Conversation> threads(int count) {
    std::vector<Conversation> all;
    for (int index = 0; index < count; ++index) {
        all.push_back(conversation("t" + std::to_string(index), "Ann", "Subject " + std::to_string(index),
                                   1'700'000'000 - index * day));
    }
    return all;
}

// The same conversations, each the same one, with `edit` applied to a copy of the list.
AppSnapshot::Conversations edited(const AppSnapshot::Conversations& list,
                                  const std::function<void(std::vector<SharedConversation>&)>& edit) {
    std::vector<SharedConversation> shared = list.get().shared();
    edit(shared);
    return AppSnapshot::Conversations(ConversationList(std::move(shared)));
}

SharedConversation made(Conversation conversation) {
    return std::make_shared<const Conversation>(std::move(conversation));
}

std::vector<std::string> threadIdsOf(const ConversationList& list) {
    std::vector<std::string> ids;
    for (const Conversation& conversation : list) {
        ids.push_back(conversation.threadId);
    }
    return ids;
}

// The rows a newer list changed, found by one walk over both lists: a new conversation, one gone,
// one whose newest message moved it, one changed in place.
TEST(ConversationListChanges, NameTheRowsInsertedRemovedAndReplaced) {
    const AppSnapshot::Conversations shown(ConversationList(threads(5)));
    const struct {
        const char* name;
        AppSnapshot::Conversations newer;
        std::vector<int> removed;
        std::vector<int> inserted;
        std::vector<int> replaced;
    } cases[] = {
        {"the same list", shown, {}, {}, {}},
        {"an equal list of other conversations",
         AppSnapshot::Conversations(ConversationList(threads(5))),
         {},
         {},
         {}},
        {"a new conversation first",
         edited(shown,
                [](auto& all) {
                    all.insert(all.begin(), made(conversation("new", "Bo", "Hi", 1'800'000'000)));
                }),
         {},
         {0},
         {}},
        {"one gone", edited(shown, [](auto& all) { all.erase(all.begin() + 2); }), {2}, {}, {}},
        {"a new message moves a conversation first",
         edited(shown,
                [](auto& all) {
                    all.erase(all.begin() + 3);
                    all.insert(all.begin(), made(conversation("t3", "Ann", "Re: Subject 3", 1'800'000'000,
                                                              std::nullopt, 2)));
                }),
         {3},
         {0},
         {}},
        {"a summary stored",
         edited(shown,
                [](auto& all) {
                    all[1] = made(conversation("t1", "Ann", "Subject 1", 1'700'000'000 - day, "In short"));
                }),
         {},
         {},
         {1}},
        {"the last two gone and one new among them",
         edited(shown,
                [](auto& all) {
                    all.resize(3);
                    all.insert(all.begin() + 1,
                               made(conversation("t0b", "Cy", "Between", 1'700'000'000 - 1)));
                }),
         {4, 3},
         {1},
         {}},
    };
    for (const auto& each : cases) {
        const auto changes = ConversationListChanges::between(shown, each.newer);
        EXPECT_EQ(changes.removed, each.removed) << each.name;
        EXPECT_EQ(changes.inserted, each.inserted) << each.name;
        EXPECT_EQ(changes.replaced, each.replaced) << each.name;
    }
}

class ConversationListUpdaterTest : public ::testing::Test {
protected:
    ConversationListUpdaterTest()
        : tester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal) {
        updater.show(shown);
    }

    // Shows `newer` and waits until the list shows it.
    void show(const AppSnapshot::Conversations& newer) {
        updater.show(newer);
        ASSERT_TRUE(waitUntil([&] { return updater.isUpToDate(); }));
        EXPECT_EQ(list.conversations(), newer.get());
    }

    WorkerPool workers;
    ConversationListView list{{}};
    ConversationListUpdater updater{list, workers};
    QAbstractItemModelTester tester;
    AppSnapshot::Conversations shown{ConversationList(threads(2000))};
};

// A new message moves one conversation of a long list first, row by row: the row moves, the
// rest stay, the selection stays on its conversation, and nothing is shown afresh.
TEST_F(ConversationListUpdaterTest, AFewChangedRowsMoveRowByRowAndKeepTheSelection) {
    list.setSelectedId(std::string("a\x1ft1500"));
    QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(list.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(list.model(), &QAbstractItemModel::rowsRemoved);
    show(edited(shown, [](auto& all) {
        all.erase(all.begin() + 1500);
        all.insert(all.begin(),
                   made(conversation("t1500", "Ann", "Re: Subject", 1'800'000'000, std::nullopt, 2)));
    }));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(removals.count(), 1);
    EXPECT_EQ(list.selectedId(), std::string("a\x1ft1500"));
    ASSERT_EQ(list.selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list.selectionModel()->selectedIndexes().front().row(), 0);
}

// Lists published faster than their changes are worked out: the list ends at the last one.
TEST_F(ConversationListUpdaterTest, ListsPublishedMeanwhileEndAtTheLast) {
    AppSnapshot::Conversations latest = shown;
    for (int added = 0; added < 5; ++added) {
        latest = edited(latest, [added](auto& all) {
            all.insert(all.begin(),
                       made(conversation("n" + std::to_string(added), "Bo", "New", 1'800'000'000 + added)));
        });
        updater.show(latest);
    }
    ASSERT_TRUE(waitUntil([&] { return updater.isUpToDate(); }));
    EXPECT_EQ(list.conversations(), latest.get());
    const auto ids = threadIdsOf(list.conversations());
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 6),
              (std::vector<std::string>{"n4", "n3", "n2", "n1", "n0", "t0"}));
}

TEST_F(ConversationListUpdaterTest, ManyChangedRowsOrAnEmptyListAreShownAfresh) {
    QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
    show(AppSnapshot::Conversations(ConversationList(threads(1000))));
    EXPECT_EQ(resets.count(), 1);
    show({});
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(list.model()->rowCount(), 0);
}

} // namespace
} // namespace corvane::testing
