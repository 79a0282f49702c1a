// A per-thread value over a thread-local key: built on first use in each thread, destroyed
// when the thread ends.
#pragma once

#include "Utilities/Exceptions.h"
#include "Utilities/PlatformLayer.h"

#include <new>

namespace Threading
{
// Reports a failed key creation through the assertion facility.
void tlsReportKeyCreationFailure(const char* function);

template <typename T>
class BaseTlsVariable
{
protected:
	HostSys::TlsKey m_key = 0;
	bool m_keyValid = false;
	bool m_disposed = false;

public:
	BaseTlsVariable() = default;
	BaseTlsVariable(const BaseTlsVariable&) = delete;
	BaseTlsVariable& operator=(const BaseTlsVariable&) = delete;

	virtual ~BaseTlsVariable()
	{
		if (!m_disposed)
		{
			m_disposed = true;
			KillKey();
		}
	}

	// False when the key could not be created.
	bool CreateKey()
	{
		if (m_keyValid)
			return true;
		if (!HostSys::CreateTlsKey(m_key, &BaseTlsVariable::DestroyValue))
		{
			tlsReportKeyCreationFailure(__PRETTY_FUNCTION__);
			return false;
		}
		m_keyValid = true;
		return true;
	}

	// Destroys the calling thread's value and deletes the key.
	void KillKey()
	{
		if (!m_keyValid)
			return;
		DestroyValue(HostSys::GetTlsValue(m_key));
		HostSys::SetTlsValue(m_key, nullptr);
		HostSys::DeleteTlsKey(m_key);
		m_key = 0;
		m_keyValid = false;
	}

	bool IsKeyValid() const { return m_keyValid; }

	// The calling thread's value, created on first use; null when there is no key.
	T* GetPtr()
	{
		if (!m_keyValid)
			return nullptr;
		T* value = static_cast<T*>(HostSys::GetTlsValue(m_key));
		if (value)
			return value;
		void* block = HostSys::AlignedMalloc(sizeof(T), 16);
		if (!block)
			throw Exception::OutOfMemory(L"thread local storage variable instance");
		try
		{
			value = CreateInstance(block);
		}
		catch (...)
		{
			HostSys::AlignedFree(block);
			throw;
		}
		HostSys::SetTlsValue(m_key, value);
		return value;
	}

protected:
	virtual T* CreateInstance(void* block) { return new (block) T(); }

	static void DestroyValue(void* value)
	{
		if (!value)
			return;
		static_cast<T*>(value)->~T();
		HostSys::AlignedFree(value);
	}
};
} // namespace Threading
