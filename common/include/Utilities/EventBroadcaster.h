// Listener lists: a broadcaster hands each event to every registered listener, walking a
// snapshot of the list so that listeners may add or remove listeners while they run.
#pragma once

#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"

#include <list>
#include <memory>

// A listener of events of type EvtType (passed by reference, never copied).
template <typename EvtType>
class IEventDispatcher
{
public:
	virtual ~IEventDispatcher() = default;
	virtual void DispatchEvent(EvtType& evt) = 0;
};

// Logs an exception of the system's tree that a listener threw (dispatch goes on).
void eventListenerFailed(const Exception::BaseException& ex);

template <typename EvtType>
class EventBroadcaster
{
public:
	using ListenerType = IEventDispatcher<EvtType>;
	using ListenerList = std::list<ListenerType*>;
	using ListenerIterator = typename ListenerList::iterator;
	using ConstIterator = typename ListenerList::const_iterator;

	EventBroadcaster() = default;
	virtual ~EventBroadcaster() = default;

	EventBroadcaster(const EventBroadcaster&) = delete;
	EventBroadcaster& operator=(const EventBroadcaster&) = delete;

	// Returns the entry's position, for RemoveAt.
	virtual ListenerIterator Add(ListenerType& listener)
	{
		Threading::ScopedMutexLock lock(listenersLock);
		return AddUnlocked(listener);
	}

	virtual void RemoveAt(const ListenerIterator& pos)
	{
		Threading::ScopedMutexLock lock(listenersLock);
		copyValid = false;
		listeners.erase(pos);
	}

	// Removes every entry of the listener.
	virtual void Remove(ListenerType& listener)
	{
		Threading::ScopedMutexLock lock(listenersLock);
		copyValid = false;
		listeners.remove(&listener);
	}

	// Caller holds the lock or is alone.
	virtual ListenerIterator AddUnlocked(ListenerType& listener)
	{
		copyValid = false;
		return listeners.insert(listeners.end(), &listener);
	}

	// Calls every listener of [first, end); errors of the system's tree are logged and skipped,
	// anything else ends the dispatch.
	virtual void DispatchToAll(ConstIterator first, ConstIterator end, EvtType& evt)
	{
		for (; first != end; ++first)
		{
			try
			{
				(*first)->DispatchEvent(evt);
			}
			catch (const Exception::BaseException& ex)
			{
				eventListenerFailed(ex);
			}
		}
	}

	void Dispatch(EvtType& evt)
	{
		// Each dispatch keeps its own reference to the snapshot, so a refresh made by a nested
		// dispatch never frees the list being walked.
		std::shared_ptr<const ListenerList> copy = Snapshot();
		if (!copy->empty())
			DispatchToAll(copy->begin(), copy->end(), evt);
	}

	bool IsEmpty()
	{
		Threading::ScopedMutexLock lock(listenersLock);
		return listeners.empty();
	}

protected:
	// The dispatch copy, refreshed only when the list changed since it was made.
	std::shared_ptr<const ListenerList> Snapshot()
	{
		Threading::ScopedMutexLock lock(listenersLock);
		if (!copyValid || !dispatchCopy)
		{
			dispatchCopy = std::make_shared<const ListenerList>(listeners);
			copyValid = true;
		}
		return dispatchCopy;
	}

	ListenerList listeners;
	std::shared_ptr<const ListenerList> dispatchCopy;
	bool copyValid = false;
	Threading::Mutex listenersLock;
};
