// What the layout engine asks of its host, answered on our drawing layer: fonts are LOGFONTs measured by
// the process's text measurer (so page text and control text agree to the pixel), and text, backgrounds,
// borders, list markers and pictures are drawn into a device context with the calls the controls use.
// The context passed through the engine's drawing calls is an HDC.
//
// One container serves one document's layout. Families are chosen among the installed fonts, the generic
// ones ("serif", "sans-serif", "monospace") map to fixed families, so that a page looks the same on every
// machine with the same fonts.
#pragma once

#include <litehtml.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace platform {

class PageImages;

// The answers the container needs from the page it lays out.
struct PageContainerHost {
    std::u16string baseUrl;
    SIZE viewport;
    PageImages* images = nullptr;
    // The text of a style sheet that the page links or imports, by its resolved address; nullopt when
    // there is none.
    std::function<std::optional<std::u16string>(std::u16string_view url)> styleSheet;
    // An element of the page's own kind for a tag (an embedded object, an inline frame), or null for an
    // ordinary one.
    std::function<std::shared_ptr<litehtml::element>(const char* tag, const litehtml::string_map& attributes,
                                                     const std::shared_ptr<litehtml::document>& document)>
        createElement;
};

// One drawing call of a pass that draws nothing (no context), as a view finds by them what two layouts of a
// page paint differently: where its pixels may fall, the box the engine tests against a drawing's clip
// before it makes the call, and a digest of all else the call draws by (text, font, colours, pictures).
// A clip begins and ends the calls it cuts.
struct PaintRecord {
    enum class Kind : uint8_t { Draw, Clip, EndClip };
    Kind kind = Kind::Draw;
    RECT area;
    RECT box;
    uint64_t digest = 0;

    friend bool operator==(const PaintRecord&, const PaintRecord&) = default;
};

// The engine computes in int and a page's lengths are not bounded: "padding: 1e20px" reaches it as the
// smallest int, and its sums of such numbers come back as any number. Its coordinates enter our boxes
// through these, added up in 64 bits and held to a range far past any screen, within which the sums and
// differences our layout and drawing make of them still fit an int.
constexpr int32_t kFarthest = INT32_MAX / 8;
int32_t EngineCoordinate(int64_t value);
// The box at the engine's position, moved by (dx, dy).
RECT EngineRect(const litehtml::position& pos, int64_t dx = 0, int64_t dy = 0);

// How far a text's pixels may fall outside its box: its glyphs' ink, their antialiased edges and its
// underline, at the sizes of the pages' fonts.
constexpr int kTextInkMargin = 16;

class PageContainer final : public litehtml::document_container {
public:
    explicit PageContainer(PageContainerHost host);
    ~PageContainer();
    PageContainer(const PageContainer&) = delete;
    PageContainer& operator=(const PageContainer&) = delete;

    // The page's user-agent style sheet: the engine's defaults for every element the client's pages use.
    static const char* DefaultStyleSheet();

    // The family that text of a CSS font-family list is drawn in: the first installed one, the generic
    // families mapped to fixed ones, the default family when none is installed.
    static std::u16string ChooseFamily(std::string_view familyList);

    // The size of the part of the window the document is laid out in (beside its scroll bars), which the
    // engine reads for the client area and media queries.
    void SetViewport(SIZE viewport) { host_.viewport = viewport; }
    // The context the engine draws into while a drawing is under way (null after it), for the clips the
    // engine asks for without naming one.
    void SetDrawingContext(HDC hdc) { drawing_ = hdc; }
    // The records that a pass without a context adds its calls to (null for none, the default).
    void SetPaintRecords(std::vector<PaintRecord>* records) { records_ = records; }

    litehtml::uint_ptr create_font(const char* faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr font) override;
    int text_width(const char* text, litehtml::uint_ptr font) override;
    void draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr font,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const char* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const char* src, const char* baseurl, bool redrawOnReady) override;
    void get_image_size(const char* src, const char* baseurl, litehtml::size& size) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& background) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& box,
                      bool root) override;
    void set_caption(const char* caption) override;
    void set_base_url(const char* baseUrl) override;
    void link(const std::shared_ptr<litehtml::document>& document,
              const litehtml::element::ptr& element) override;
    void on_anchor_click(const char* url, const litehtml::element::ptr& element) override;
    void set_cursor(const char* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform transform) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool validX,
                  bool validY) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(
        const char* tag, const litehtml::string_map& attributes,
        const std::shared_ptr<litehtml::document>& document) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

private:
    struct Font;

    std::u16string Resolve(std::string_view reference, std::string_view base) const;

    PageContainerHost host_;
    std::map<litehtml::uint_ptr, std::unique_ptr<Font>> fonts_;
    HDC drawing_ = nullptr;
    std::vector<PaintRecord>* records_ = nullptr;
    // The contexts whose state set_clip saved (null when none was drawing), newest last.
    std::vector<HDC> clips_;
};

}  // namespace platform
