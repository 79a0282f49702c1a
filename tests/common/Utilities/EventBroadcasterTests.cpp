// Listener lists: delivery order, duplicates, errors of one listener, changes during dispatch.
#include "TestSupport/ConsoleCapture.h"
#include "Utilities/Console.h"
#include "Utilities/EventBroadcaster.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace
{
// Passed by reference through the whole dispatch, so seen ends up as the delivery order across all
// listeners.
struct TestEvent
{
	std::vector<int> seen;
};

using Broadcaster = EventBroadcaster<TestEvent>;

// Records its id, then runs an optional action.
class Recorder : public IEventDispatcher<TestEvent>
{
public:
	explicit Recorder(int id, std::function<void(TestEvent&)> action = nullptr) : id(id), action(std::move(action)) {}
	void DispatchEvent(TestEvent& evt) override
	{
		// Recorded before the action runs, so a listener that throws still appears in seen.
		evt.seen.push_back(id);
		if (action)
			action(evt);
	}

	int id;
	std::function<void(TestEvent&)> action;
};

// An exception of the system's tree that is not a runtime error.
class PlainBaseError : public Exception::BaseException
{
	QN_EXCEPTION_COPY_OPS(PlainBaseError)
};

std::vector<int> Dispatch(Broadcaster& b)
{
	TestEvent evt;
	b.Dispatch(evt);
	return evt.seen;
}

TEST(EventBroadcaster, DeliversInRegistrationOrderAndCountsDuplicates)
{
	Broadcaster b;
	EXPECT_TRUE(Dispatch(b).empty());

	Recorder a(1), c(2);
	b.Add(a);
	b.Add(c);
	b.Add(a);
	EXPECT_EQ(Dispatch(b), (std::vector<int>{1, 2, 1}));

	// Remove takes out both entries of the listener, not just the first one.
	b.Remove(a);
	EXPECT_EQ(Dispatch(b), (std::vector<int>{2}));
}

TEST(EventBroadcaster, RemoveAtDropsOnlyThatEntry)
{
	Broadcaster b;
	Recorder a(1), c(2);
	b.Add(a);
	// Add returns a position that names this one entry, which lets RemoveAt drop a duplicate and
	// keep the other.
	auto second = b.Add(a);
	b.Add(c);
	b.RemoveAt(second);
	EXPECT_EQ(Dispatch(b), (std::vector<int>{1, 2}));
}

TEST(EventBroadcaster, ErrorOfTheSystemsTreeIsLoggedAndSkipsOnlyThatListener)
{
	ConsoleCapture capture;
	Broadcaster b;
	Recorder first(1);
	Recorder runtimeThrower(2, [](TestEvent&) { throw Exception::RuntimeError().SetDiagMessage(L"listener broke"); });
	Recorder baseThrower(3, [](TestEvent&) { throw PlainBaseError().SetDiagMessage(L"plain"); });
	Recorder last(4);
	b.Add(first);
	b.Add(runtimeThrower);
	b.Add(baseThrower);
	b.Add(last);
	// Listeners 2 and 3 throw after recording their ids, and 4 is still reached.
	EXPECT_EQ(Dispatch(b), (std::vector<int>{1, 2, 3, 4}));
	const std::vector<ConsoleCapture::Line> lines = capture.ColouredLines();
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0].text, "Ignoring runtime error thrown from event listener: listener broke");
	EXPECT_EQ(lines[1].text, "Ignoring non-runtime BaseException thrown from event listener: plain");
	EXPECT_EQ(lines[0].colour, Color_Error);
	EXPECT_EQ(lines[1].colour, Color_Error);
}

TEST(EventBroadcaster, ForeignExceptionEndsTheDispatch)
{
	Broadcaster b;
	Recorder thrower(1, [](TestEvent&) { throw std::logic_error("not ours"); });
	Recorder after(2);
	b.Add(thrower);
	b.Add(after);
	// Kept outside the Dispatch helper, whose own event would be lost when the exception passes
	// through it.
	TestEvent evt;
	EXPECT_THROW(b.Dispatch(evt), std::logic_error);
	EXPECT_EQ(evt.seen, (std::vector<int>{1}));
}

TEST(EventBroadcaster, ListenerAddedDuringDispatchWaitsForTheNextEvent)
{
	Broadcaster b;
	Recorder late(2);
	bool added = false;
	Recorder adder(1, [&](TestEvent&) {
		if (!added)
			b.Add(late);
		added = true;
	});
	b.Add(adder);
	// The walk runs over a copy of the list made before the listener was added.
	EXPECT_EQ(Dispatch(b), (std::vector<int>{1}));
	EXPECT_EQ(Dispatch(b), (std::vector<int>{1, 2}));
}

TEST(EventBroadcaster, ListenerRemovedDuringDispatchStillGetsTheCurrentEvent)
{
	Broadcaster b;
	Recorder victim(2);
	// The victim is still in the copy being walked and gets called after its removal. A listener
	// must therefore stay alive until the running dispatch has ended.
	Recorder remover(1, [&](TestEvent&) { b.Remove(victim); });
	b.Add(remover);
	b.Add(victim);
	EXPECT_EQ(Dispatch(b), (std::vector<int>{1, 2}));
	EXPECT_EQ(Dispatch(b), (std::vector<int>{1}));
}

TEST(EventBroadcaster, NestedDispatchAfterAChangeLeavesTheOuterWalkIntact)
{
	// The inner dispatch refreshes the copy; the outer one must keep walking its own.
	Broadcaster b;
	Recorder extra(9);
	Recorder tail(3);
	int depth = 0;
	Recorder nester(1, [&](TestEvent& evt) {
		// Lets just the first call nest. Without the counter each inner dispatch would start
		// another one.
		if (depth++ == 0)
		{
			b.Add(extra);
			b.Dispatch(evt);
		}
	});
	b.Add(nester);
	b.Add(tail);
	// The outer walk gives 1, the inner one 1, 3, 9 over the refreshed list, and the outer one
	// then ends with 3. Its own copy has no 9.
	EXPECT_EQ(Dispatch(b), (std::vector<int>{1, 1, 3, 9, 3}));
}
}
