// Counted references and interface query: the base interfaces every component
// offers, a helper that implements them, and ComPtr, the caller's reference.
#pragma once

#include "platform/automation/Guid.h"
#include "platform/automation/HResult.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace kalvix::automation {

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown
{
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Late binding is not used by this program; the slots exist so that interfaces
// derived from it keep their place.
struct IDispatch : IUnknown
{
    virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, std::uint32_t locale, void** typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(const IID& iid, const char16_t** names, std::uint32_t count,
                                  std::uint32_t locale, std::int32_t* dispIds) = 0;
    virtual HRESULT Invoke(std::int32_t dispId, const IID& iid, std::uint32_t locale,
                           std::uint16_t flags, void* params, void* result, void* exception,
                           std::uint32_t* argError) = 0;

protected:
    ~IDispatch() = default;
};

// The caller's counted reference to an interface.
template <typename T>
class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : p_(other.p_) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~ComPtr() { release(); }

    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a reference the caller already owns (as returned by a query).
    static ComPtr attach(T* p)
    {
        ComPtr r;
        r.p_ = p;
        return r;
    }

    void reset() { ComPtr().swap(*this); }
    void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For out parameters: releases what is held and gives the slot.
    void** put()
    {
        reset();
        return reinterpret_cast<void**>(&p_);
    }

    // Queries the held object for another interface.
    template <typename U>
    HRESULT as(const IID& iid, ComPtr<U>& out) const
    {
        if (!p_)
            return E_POINTER;
        return p_->QueryInterface(iid, out.put());
    }

private:
    void addRef()
    {
        if (p_)
            p_->AddRef();
    }
    void release()
    {
        if (p_)
            std::exchange(p_, nullptr)->Release();
    }

    T* p_ = nullptr;
};

// Implements the counting and the IUnknown/IDispatch part of QueryInterface for
// a component class that derives from one interface `Interface` (itself derived
// from IDispatch). Objects start with one reference held by their creator.
template <typename Interface>
class DispatchObject : public Interface
{
public:
    explicit DispatchObject(const IID& ownIid) : ownIid_(ownIid) {}
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == ownIid_) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++count_; }
    std::uint32_t Release() override
    {
        const std::uint32_t left = --count_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetTypeInfoCount(std::uint32_t* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, std::uint32_t, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const char16_t**, std::uint32_t, std::uint32_t,
                          std::int32_t*) override
    {
        return E_NOTIMPL;
    }
    HRESULT Invoke(std::int32_t, const IID&, std::uint32_t, std::uint16_t, void*, void*, void*,
                   std::uint32_t*) override
    {
        return E_NOTIMPL;
    }

protected:
    virtual ~DispatchObject() = default;

private:
    std::atomic<std::uint32_t> count_{1};
    IID ownIid_;
};

} // namespace kalvix::automation
