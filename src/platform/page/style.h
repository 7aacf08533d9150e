// Style objects of the page: the declarations of an element's inline style or of a style-sheet rule
// (IHTMLStyle), the style sheets of a document with their rules, and the collections that list them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/page/css.h"
#include "platform/page/html_dom.h"
#include "platform/page/page_object.h"

namespace platform {

class Style final : public IHTMLStyle {
public:
    static ComPtr<Style> Create(CssDeclarations declarations = {});

    CssDeclarations& Declarations() { return declarations_; }
    const CssDeclarations& Declarations() const { return declarations_; }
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
    HRESULT GetText(std::u16string_view name, BSTR* value) const;
    HRESULT GetPixels(std::u16string_view name, int32_t* value) const;
    void Changed() const {
        if (changed_) changed_();
    }

    RefCount refs_;
    CssDeclarations declarations_;
    std::vector<std::u16string> propertyNames_;  // the style properties named through IDispatch, by dispid
    std::function<void()> changed_;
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
    static ComPtr<StyleSheet> Create(std::u16string href, std::u16string_view cssText);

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
