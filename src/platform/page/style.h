// Style objects of the page: the declarations of an element's inline style or of a style-sheet rule
// (IHTMLStyle), the style sheets of a document with their rules, and the collections that list them.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/memory_account.h"
#include "platform/com/com_ptr.h"
#include "platform/page/css.h"
#include "platform/page/html_dom.h"
#include "platform/page/page_object.h"

namespace platform {

// A style that script reaches holds what script puts into it (its declarations, and the names of the
// properties script asked for) from its page's memory account, and refuses more past it (E_OUTOFMEMORY).
class Style final : public IHTMLStyle {
public:
    static ComPtr<Style> Create(CssDeclarations declarations = {},
                                std::shared_ptr<MemoryAccount> account = {});

    const CssDeclarations& Declarations() const { return declarations_; }
    // The declarations in place of those held (an element's style attribute written anew); false, leaving
    // them as they were, when the account does not admit them.
    bool Replace(CssDeclarations declarations);
    // Called after script changed a declaration (an element's inline style tells its document).
    void SetChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

    HRESULT getAttribute(const BSTR& name, int32_t flags, VARIANT* value) override;
    HRESULT setAttribute(const BSTR& name, const VARIANT& value, int32_t flags) override;
    HRESULT removeAttribute(const BSTR& name, int32_t flags, VARIANT_BOOL* removed) override;
    HRESULT get_display(BSTR* display) override;
    HRESULT put_display(const BSTR& display) override;
    HRESULT get_border(BSTR* border) override;
    HRESULT put_border(const BSTR& border) override;
    HRESULT get_borderColor(BSTR* color) override;
    HRESULT get_borderWidth(BSTR* width) override;
    HRESULT get_borderStyle(BSTR* style) override;
    HRESULT get_pixelWidth(int32_t* width) override;
    HRESULT put_pixelWidth(int32_t width) override;
    HRESULT get_pixelHeight(int32_t* height) override;
    HRESULT put_pixelHeight(int32_t height) override;
    HRESULT get_cssText(BSTR* text) override;
    HRESULT put_cssText(const BSTR& text) override;

private:
    explicit Style(CssDeclarations declarations) : declarations_(std::move(declarations)) {}
    // Sets or removes (nullopt) declarations of the names, each in turn, when the account admits what they
    // hold then; E_OUTOFMEMORY, changing nothing, when it does not. S_FALSE when each held that value
    // already.
    HRESULT Change(
        std::initializer_list<std::pair<std::u16string_view, std::optional<std::u16string>>> changes);
    HRESULT GetText(std::u16string_view name, BSTR* value) const;
    HRESULT GetPixels(std::u16string_view name, int32_t* value) const;
    void Changed() const {
        if (changed_) changed_();
    }

    RefCount refs_;
    CssDeclarations declarations_;
    std::vector<std::u16string> propertyNames_;  // the style properties named through IDispatch, by dispid
    std::function<void()> changed_;
    MemoryCharge held_;  // the declarations and the property names
};

class StyleSheetRule final : public IHTMLStyleSheetRule {
public:
    static ComPtr<StyleSheetRule> Create(std::u16string selector, ComPtr<Style> style);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

    HRESULT get_selectorText(BSTR* selector) override;
    HRESULT get_style(IHTMLStyle** style) override;

private:
    StyleSheetRule(std::u16string selector, ComPtr<Style> style)
        : selector_(std::move(selector)), style_(std::move(style)) {}

    RefCount refs_;
    std::u16string selector_;
    ComPtr<Style> style_;
};

// A style sheet and, being its own rules collection, the list of its rules.
class StyleSheet final : public IHTMLStyleSheet, public IHTMLStyleSheetRulesCollection {
public:
    // The rules' styles draw from `account` as script changes them.
    static ComPtr<StyleSheet> Create(std::u16string href, std::u16string_view cssText,
                                     std::shared_ptr<MemoryAccount> account = {});

    const std::u16string& Href() const { return href_; }
    const std::vector<ComPtr<StyleSheetRule>>& Rules() const { return rules_; }

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

    HRESULT get_href(BSTR* href) override;
    HRESULT get_rules(IHTMLStyleSheetRulesCollection** rules) override;
    HRESULT get_length(int32_t* length) override;
    HRESULT item(int32_t index, IHTMLStyleSheetRule** rule) override;

private:
    explicit StyleSheet(std::u16string href) : href_(std::move(href)) {}

    RefCount refs_;
    std::u16string href_;
    std::vector<ComPtr<StyleSheetRule>> rules_;
};

class StyleSheetList final : public IHTMLStyleSheetsCollection {
public:
    static ComPtr<StyleSheetList> Create(std::vector<ComPtr<StyleSheet>> sheets);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

    HRESULT get_length(int32_t* length) override;
    HRESULT item(const VARIANT& index, VARIANT* sheet) override;

private:
    explicit StyleSheetList(std::vector<ComPtr<StyleSheet>> sheets) : sheets_(std::move(sheets)) {}

    RefCount refs_;
    std::vector<ComPtr<StyleSheet>> sheets_;
};

}  // namespace platform
