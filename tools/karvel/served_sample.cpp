#include "served_sample.h"

#include "webengine/pages/page_site.h"

namespace karvel {

ServedSample::ServedSample(const Options& options) {
    // The sample as the server program serves it.
    sample::SampleOptions sampleOptions = sample::ServedOptions(options.store);
    sampleOptions.store.samplePassword = options.password;
    sampleOptions.store.fastPasswordHashing = options.fastPasswordHashing;
    application_ = std::make_unique<sample::SampleApplication>(sampleOptions);
    // The engine serves from this process: its large replies' buffers stay in the heap for the next.
    webengine::KeepFreedMemory();
    engine_ = std::make_unique<webengine::WebEngine>();
    engine_->SetRecording(false);
    webengine::InstallPages(*engine_, {.site = webengine::PageSite::Pages});
    application_->SetStartPage(&webengine::StartPageWithReply);
    application_->Install(*engine_);
    engine_->Start();
    if (options.faultProxy) proxy_ = std::make_unique<FaultProxy>(engine_->port());
}

ServedSample::~ServedSample() {
    proxy_.reset();
    engine_->Stop();
    engine_.reset();
    application_.reset();
}

std::string ServedSample::Url() const {
    return proxy_ ? proxy_->Url(webengine::WebEngine::kPagePath) : engine_->Url();
}

}  // namespace karvel
