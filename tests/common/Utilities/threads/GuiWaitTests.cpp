// Waits on the GUI thread keep processing GUI events: run under an X server (xvfb-run).
#include "ThreadTestSupport.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

using namespace ThreadTest;
using Threading::Mutex;
using Threading::Semaphore;

namespace
{
class GuiTestApp : public wxApp
{
public:
	bool OnInit() override { return true; }
};

// Posts `handler` to the GUI thread from a worker; the handler runs only if the GUI thread pumps.
class GuiPoster
{
public:
	explicit GuiPoster(std::function<void()> handler)
		: thread(L"GuiPoster", [this, handler] { wxTheApp->CallAfter(handler); })
	{
		thread.Start();
		thread.Block(milliseconds(60000));
	}

private:
	FunctionThread thread;
};

TEST(GuiWait, SemaphoreWaitProcessesAnEventPostedDuringTheWait)
{
	ASSERT_TRUE(Threading::WaitsPumpUi());
	Semaphore answered;
	std::atomic<bool> handled{false};
	Semaphore go;
	// The worker posts only once the GUI thread waits; the handler is what answers the wait.
	FunctionThread worker(L"Asker", [&] {
		go.WaitNoYield();
		wxTheApp->CallAfter([&] {
			handled = true;
			answered.Post();
		});
	});
	worker.Start();
	go.Post();
	EXPECT_TRUE(answered.TimedWait(milliseconds(20000)));
	EXPECT_TRUE(handled.load());
	worker.Block();
}

// Runs rescue() if it is not dismissed within 20 s, so that a wait which does not pump fails
// with a message instead of hanging.
class Watchdog
{
public:
	explicit Watchdog(std::function<void()> rescue)
		: thread(L"Watchdog", [this, rescue] {
			  if (!dismissed.TimedWait(milliseconds(20000)))
			  {
				  fired = true;
				  rescue();
			  }
		  })
	{
		thread.Start();
	}
	~Watchdog() { Dismiss(); }
	void Dismiss()
	{
		if (!done)
		{
			done = true;
			dismissed.Post();
			thread.Block();
		}
	}
	std::atomic<bool> fired{false};

private:
	Semaphore dismissed;
	bool done = false;
	FunctionThread thread;
};

TEST(GuiWait, UntimedWaitsPumpToo)
{
	// The answer comes only from an event the GUI thread handles while it waits untimed.
	Semaphore answered;
	std::atomic<bool> handledOnGui{false};
	Watchdog semaphoreWatch([&] { answered.Post(); });
	GuiPoster poster([&] {
		handledOnGui = wxThread::IsMain();
		answered.Post();
	});
	answered.Wait();
	semaphoreWatch.Dismiss();
	EXPECT_FALSE(semaphoreWatch.fired.load()) << "the semaphore wait did not pump: the watchdog ended it";
	EXPECT_TRUE(handledOnGui.load());

	// A mutex whose holder lets go only after the GUI thread handled its event.
	Mutex m;
	Semaphore held;
	Semaphore handled;
	std::atomic<bool> mutexEventOnGui{false};
	Watchdog mutexWatch([&] { handled.Post(); });
	FunctionThread holder(L"Holder", [&] {
		m.Acquire();
		held.Post();
		wxTheApp->CallAfter([&] {
			mutexEventOnGui = wxThread::IsMain();
			handled.Post();
		});
		handled.WaitNoYield();
		m.Unlock();
	});
	holder.Start();
	held.Wait();
	m.Acquire();
	m.Unlock();
	mutexWatch.Dismiss();
	EXPECT_FALSE(mutexWatch.fired.load()) << "the mutex wait did not pump: the watchdog ended it";
	EXPECT_TRUE(mutexEventOnGui.load());
	holder.Block();
}

TEST(GuiWait, BlockPumpsWhileTheThreadNeedsTheGui)
{
	Semaphore handled;
	FunctionThread t(L"NeedsGui", [&] {
		wxTheApp->CallAfter([&] { handled.Post(); });
		handled.WaitNoYield();
	});
	t.Start();
	t.Block();
	EXPECT_FALSE(t.IsRunning());
}

TEST(GuiWait, TimedAcquireFailsAfterItsSlicesAndStillPumps)
{
	Mutex m;
	Semaphore held;
	Semaphore release;
	FunctionThread holder(L"Holder", [&] {
		m.Acquire();
		held.Post();
		release.WaitUncancellable();
		m.Unlock();
	});
	holder.Start();
	held.Wait();
	std::atomic<int> events{0};
	GuiPoster poster([&] { ++events; });
	EXPECT_FALSE(m.TimedAcquire(milliseconds(250)));
	EXPECT_EQ(events.load(), 1);
	release.Post();
	// Obtained within a span of zero or less still reports true.
	holder.Block();
	EXPECT_TRUE(m.TimedAcquire(milliseconds(0)));
	m.Unlock();
	Semaphore s;
	s.Post();
	EXPECT_TRUE(s.TimedWait(milliseconds(-10)));
}

TEST(GuiWait, WaitInsideAPumpedEventDoesNotPumpAgain)
{
	Semaphore outer;
	std::atomic<bool> inYield{false};
	std::atomic<bool> innerResult{true};
	GuiPoster poster([&] {
		inYield = !Threading::NotInUiYield();
		Semaphore inner;
		innerResult = inner.TimedWait(milliseconds(50));
		outer.Post();
	});
	EXPECT_TRUE(outer.TimedWait(milliseconds(20000)));
	EXPECT_TRUE(inYield.load());
	EXPECT_FALSE(innerResult.load());
	EXPECT_TRUE(Threading::NotInUiYield());
}

TEST(GuiWait, MainThreadName)
{
	EXPECT_EQ(Threading::GetCurrentThreadName(), wxString(L"Main/UI"));
}
}

int main(int argc, char** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	wxApp::SetInstance(new GuiTestApp);
	if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
	{
		fprintf(stderr, "GUI toolkit start-up failed (no display?)\n");
		return 2;
	}
	int rc;
	{
		// Yield needs an active event loop.
		wxGUIEventLoop loop;
		wxEventLoopActivator active(&loop);
		rc = RUN_ALL_TESTS();
	}
	wxTheApp->OnExit();
	wxEntryCleanup();
	return rc;
}
