/*
 * Groups message records into conversations and checks their order, senders, subject, summary and
 * folder name, mostly on small lists written newest first. Messages belong together when account
 * and thread id agree; inside a conversation they run oldest first, while the conversations
 * themselves follow their newest message. The records are shared and not copied, so identity is
 * checked as well as content. The last test changes a list, regroups it from the earlier result
 * and requires the outcome of a full grouping, with untouched conversations carried over.
 */
#include "app/state/Conversation.h"

#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace corvane::testing {
namespace {

// Builds a record from just the fields that grouping looks at. A date of nullopt makes an undated
// message, and an omitted name, address or subject stays absent, which is not the same as blank.
MessageRecord written(std::string accountId, std::string id, std::string thread,
                      std::optional<std::int64_t> date, std::optional<std::string> name = std::nullopt,
                      std::optional<std::string> address = std::nullopt,
                      std::optional<std::string> subject = std::nullopt) {
    auto record = message(std::move(accountId), std::move(id), std::move(thread), date);
    record.fromName = std::move(name);
    record.fromEmail = std::move(address);
    record.subject = std::move(subject);
    return record;
}

// The account is fixed to "a", so these summaries fit only messages written for that account.
SummaryRecord summary(const std::string& messageId, const std::string& text) {
    return {"a", messageId, text, {}, std::nullopt, std::nullopt};
}

TEST(ConversationGroup, NoMessagesGiveNoConversations) {
    EXPECT_TRUE(Conversation::group({}, {}).empty());
}

// Conversations share their records with the list they were grouped from: no record is copied,
// and conversations kept after that list was replaced still read their messages.
TEST(ConversationGroup, MessagesAreSharedWithThePublishedList) {
    // Declared outside the block so that it outlives the list it was grouped from.
    ConversationList kept;
    {
        // Newest first, with the message of thread u between the two of t. The oldest of t is
        // therefore at index 2 and its newest at index 0.
        const MessageList published{written("a", "m2", "t", 2), written("b", "x", "u", 1),
                                    written("a", "m1", "t", 1)};
        kept = Conversation::group(published, {});
        ASSERT_EQ(kept.size(), 2u);
        // Compares addresses, because an equal copy would pass a comparison by value.
        EXPECT_EQ(&kept[0].messages.front(), &published[2]) << "the oldest of t is the list's own record";
        EXPECT_EQ(&kept[0].messages.back(), &published[0]);
    }
    const std::vector<MessageRecord> thread{written("a", "m1", "t", 1), written("a", "m2", "t", 2)};
    // The list is gone by now, so reading these fields works only if the conversations hold on to
    // their records themselves.
    EXPECT_EQ(kept[0].messages.copies(), thread);
    EXPECT_EQ(kept[1].messages[0].messageId, "x");
    EXPECT_EQ(kept[0].messages, ConversationMessages::of(thread)) << "the same messages, held elsewhere";
    EXPECT_NE(kept[0].messages, kept[1].messages);
}

TEST(ConversationGroup, AThreadRunsOldestFirstAndTakesTheNewestSubjectAndDate) {
    // Only the middle message has no subject, so the result shows which end of the thread is used.
    const auto conversations = Conversation::group(
        {written("a", "m30", "t", 30, "Ann", std::nullopt, "Newest"), written("a", "m20", "t", 20),
         written("a", "m10", "t", 10, std::nullopt, std::nullopt, "Oldest")},
        {});
    ASSERT_EQ(conversations.size(), 1u);
    const Conversation& thread = conversations[0];
    // The id joins account and thread with the control character 0x1f. The hex escape ends before
    // the t because t is not a hexadecimal digit.
    EXPECT_EQ(thread.id, std::string("a\x1ft"));
    EXPECT_EQ(thread.messages[0].messageId, "m10");
    EXPECT_EQ(thread.messages[2].messageId, "m30");
    EXPECT_EQ(thread.date, 30);
    EXPECT_EQ(thread.subject, "Newest");
    EXPECT_EQ(thread.attachmentFolder, "t");
}

TEST(ConversationGroup, TheSameThreadIdInTwoAccountsIsTwoConversations) {
    const auto conversations =
        Conversation::group({written("a", "1", "t", 2), written("b", "2", "t", 1)}, {});
    ASSERT_EQ(conversations.size(), 2u);
    // With the thread id alone as the key these two would merge, so the account has to be part of
    // it.
    EXPECT_NE(conversations[0].id, conversations[1].id);
}

TEST(ConversationGroup, UndatedMessagesCountAsOldestAndABlankNewestSubjectIsNoSubject) {
    const auto conversations = Conversation::group(
        {written("a", "dated", "t", 5, std::nullopt, std::nullopt, "   "),
         written("a", "undated", "t", std::nullopt, std::nullopt, std::nullopt, "Has one")},
        {});
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].messages.front().messageId, "undated");
    EXPECT_EQ(conversations[0].date, 5);
    EXPECT_EQ(conversations[0].subject, "(No subject)");
    // With no dated message at all the conversation has no date either, rather than 0.
    EXPECT_EQ(Conversation::group({written("a", "u", "t", std::nullopt)}, {})[0].date, std::nullopt);
}

TEST(ConversationGroup, SendersAreDistinctIgnoringCaseInTheOrderTheyFirstWrote) {
    const auto conversations =
        Conversation::group({written("a", "4", "t", 4), written("a", "3", "t", 3, std::nullopt, std::nullopt),
                             written("a", "2", "t", 2, "ann", "ann@example.com"),
                             written("a", "1", "t", 1, "  ", "  ANN  "), written("a", "0", "t", 0, "ANN")},
                            {});
    EXPECT_EQ(conversations[0].senders, (std::vector<std::string>{"ANN", "Unknown sender"}));
}

// Threads whose messages interleave, and threads with more writers than a short list holds.
TEST(ConversationGroup, InterleavedThreadsAndManyWritersKeepTheirOrder) {
    std::vector<MessageRecord> input;
    // Counts down so that the list is newest first, with neighbours in different threads. Index 41
    // is written by "Writer 1" and index 1 by "WRITER 1", both in the odd thread, so every writer
    // returns in another spelling.
    for (int index = 80; index > 0; --index) {
        // The same twenty writers per thread, in capitals up to 40 and in small letters after.
        const std::string number = std::to_string(index % 40);
        input.push_back(written("a", "m" + std::to_string(index), index % 2 ? "odd" : "even", index,
                                (index > 40 ? "Writer " : "WRITER ") + number));
    }
    // Differ only in the case of an accented letter, so ignoring case must reach beyond ASCII.
    // Their dates, 0 and -1, place them before all the numbered messages.
    input.push_back(written("a", "e1", "odd", 0, "ÉMILE"));
    input.push_back(written("a", "e0", "odd", -1, "émile"));
    const auto conversations = Conversation::group(input, {});
    ASSERT_EQ(conversations.size(), 2u);
    // m80 is the newest message of all and belongs to the even thread, which puts that thread
    // first.
    EXPECT_EQ(conversations[0].threadId, "even");
    EXPECT_EQ(conversations[0].senders.size(), 20u);
    const Conversation& odd = conversations[1];
    // Forty messages with odd numbers and the two from Émile.
    ASSERT_EQ(odd.messages.size(), 42u);
    EXPECT_EQ(odd.messages[0].messageId, "e0");
    EXPECT_EQ(odd.messages[2].messageId, "m1");
    EXPECT_EQ(odd.messages.back().messageId, "m79");
    // The spelling of the oldest message stays: e0 is older than e1, and the capitals of 1 to 39
    // are older than the small letters of 41 to 79.
    std::vector<std::string> expected{"émile"};
    for (int index = 1; index < 40; index += 2) {
        expected.push_back("WRITER " + std::to_string(index));
    }
    EXPECT_EQ(odd.senders, expected);
}

TEST(ConversationGroup, TheSummaryIsTheNewestNonBlankOne) {
    const auto conversations = Conversation::group(
        {written("a", "new", "t", 3), written("a", "mid", "t", 2), written("a", "old", "t", 1)},
        SummaryIndex({{"new", summary("new", " \n ")},
                      {"mid", summary("mid", "  Middle  ")},
                      {"old", summary("old", "Old")}}));
    EXPECT_EQ(conversations[0].summary, "Middle");
}

TEST(ConversationGroup, AThreadIdWithNothingUsableNamesItsFolderThread) {
    // Nothing of a thread id made of slashes can be used in a folder name, so a fixed name stands
    // in.
    EXPECT_EQ(Conversation::group({written("a", "1", "///", 1)}, {})[0].attachmentFolder, "thread");
}

// The cases the mail list leans on, as one table.
TEST(ConversationGroup, Table) {
    // Each input makes up a single thread, so the expectations describe the one conversation that
    // comes out.
    struct Case {
        const char* name;
        std::vector<MessageRecord> input;
        std::vector<std::string> messageIds;
        std::string subject;
        std::vector<std::string> senders;
    };
    const std::vector<Case> cases{
        {"oldest first, newest subject",
         {written("a", "m30", "t", 30, "Ann", std::nullopt, "Thirty"), written("a", "m20", "t", 20, "Ann"),
          written("a", "m10", "t", 10, "Ann", std::nullopt, "Ten")},
         {"m10", "m20", "m30"},
         "Thirty",
         {"Ann"}},
        {"blank newest subject",
         {written("a", "2", "t", 2, "Ann", std::nullopt, " \t\n "),
          written("a", "1", "t", 1, "Ann", std::nullopt, "Old")},
         {"1", "2"},
         "(No subject)",
         {"Ann"}},
        {"first spelling wins",
         {written("a", "2", "t", 2, "alice"), written("a", "1", "t", 1, "ALICE")},
         {"1", "2"},
         "(No subject)",
         {"ALICE"}},
    };
    for (const auto& testCase : cases) {
        // Adds the case's name to the failures inside the loop, including the assertion that stops
        // the test.
        SCOPED_TRACE(testCase.name);
        const auto conversations = Conversation::group(testCase.input, {});
        ASSERT_EQ(conversations.size(), 1u);
        std::vector<std::string> ids;
        for (const auto& message : conversations[0].messages) {
            ids.push_back(message.messageId);
        }
        EXPECT_EQ(ids, testCase.messageIds);
        EXPECT_EQ(conversations[0].subject, testCase.subject);
        EXPECT_EQ(conversations[0].senders, testCase.senders);
    }
}

TEST(ConversationGroup, ConversationsFollowTheirNewestMessage) {
    const auto conversations =
        Conversation::group({written("a", "3", "old-thread", 3), written("a", "2", "new-thread", 2),
                             written("a", "1", "old-thread", 1)},
                            {});
    ASSERT_EQ(conversations.size(), 2u);
    EXPECT_EQ(conversations[0].threadId, "old-thread");
    EXPECT_EQ(conversations[0].messages.size(), 2u);
    EXPECT_EQ(conversations[1].threadId, "new-thread");
}

// Grouping a changed list from the earlier grouping gives what grouping it afresh gives, and keeps
// the conversations of the threads the change left alone.
TEST(ConversationGroup, RegroupingAChangedListGivesItsGroupingAndKeepsWhatItLeftAlone) {
    // Forty messages in ten threads of four, dated from 100 down to 61. They are held as shared
    // pointers, so that an edited list keeps the very same records wherever it was not changed.
    std::vector<SharedMessage> earlier;
    for (int index = 0; index < 40; ++index) {
        earlier.push_back(std::make_shared<const MessageRecord>(
            written("a", "m" + std::to_string(index), "t" + std::to_string(index % 10), 100 - index,
                    "Writer " + std::to_string(index % 3))));
    }
    const SummaryIndex earlierSummaries({{"m5", summary("m5", "Five")}});
    const MessageList earlierList = MessageList::of(earlier);
    const ConversationList grouped = Conversation::group(earlierList, earlierSummaries);
    // Copies the pointers and not the records, so a difference between the two lists is exactly
    // what the edit did.
    const auto with = [&](const std::function<void(std::vector<SharedMessage>&)>& edit) {
        auto edited = earlier;
        edit(edited);
        return MessageList::of(std::move(edited));
    };
    const struct {
        const char* name;
        MessageList messages;
        SummaryIndex summaries;
        // How many of the ten earlier conversations must come back as the same objects. A single
        // touched thread, such as t7 with its new message, leaves 9.
        std::size_t keptConversations;
    } cases[] = {
        {"a new message in a thread", with([](auto& all) {
             all.insert(all.begin(), std::make_shared<const MessageRecord>(written("a", "n", "t7", 200)));
         }),
         earlierSummaries, 9},
        {"a new thread", with([](auto& all) {
             // Thread t3 exists already, but in account "a". For account "b" it is a new
             // conversation, so all ten earlier ones stay. Position 3 keeps the list newest first:
             // the message before it is dated 98 and the one after it 97.
             all.insert(all.begin() + 3, std::make_shared<const MessageRecord>(written("b", "x", "t3", 98)));
         }),
         earlierSummaries, 10},
        {"a message gone", with([](auto& all) { all.erase(all.begin() + 12); }), earlierSummaries, 9},
        {"another record of a message", with([](auto& all) {
             // Same id, thread and date (100 - 20 = 80) as the record it replaces; only the writer
             // differs, which is enough to rebuild t0.
             all[20] = std::make_shared<const MessageRecord>(written("a", "m20", "t0", 80, "Renamed"));
         }),
         earlierSummaries, 9},
        {"a summary stored and one gone", earlierList, SummaryIndex({{"m6", summary("m6", "Six")}}), 8},
        {"every message", MessageList(std::vector<MessageRecord>{written("a", "z", "tz", 1)}),
         earlierSummaries, 0},
    };
    for (const auto& each : cases) {
        const auto regrouped =
            Conversation::regroup(grouped, MessageListChanges::between(earlierList, each.messages),
                                  earlierSummaries, each.messages, each.summaries);
        ASSERT_TRUE(regrouped) << each.name;
        // Compares content and order with a full grouping, so reuse may save work but not alter
        // the result.
        EXPECT_EQ(*regrouped, Conversation::group(each.messages, each.summaries)) << each.name;
        std::size_t kept = 0;
        for (const SharedConversation& conversation : regrouped->shared()) {
            // Shared pointers compare by address, so a conversation that was built again with
            // equal content does not count as kept.
            kept += std::count(grouped.shared().begin(), grouped.shared().end(), conversation);
        }
        EXPECT_EQ(kept, each.keptConversations) << each.name;
    }
    // With neither messages nor summaries changed there is nothing to regroup. The result is then
    // empty, and a caller has to go on using the grouping it already has.
    EXPECT_FALSE(Conversation::regroup(grouped, MessageListChanges::between(earlierList, earlierList),
                                       earlierSummaries, earlierList, earlierSummaries));
}

} // namespace
} // namespace corvane::testing
