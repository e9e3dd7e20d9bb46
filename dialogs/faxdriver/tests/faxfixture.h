// The dialogs' fresh installation with the fax printer loaded, and the job queue read back.
#pragma once

#include "fixture.h"

#include <cstdio>
#include <ksjobs.h>
#include <task.h>
#include <vector>

namespace ksdialog_test {

class FaxFixture : public Dialogs {
  protected:
    void SetUp() override {
        Dialogs::SetUp();
        driver_ = LoadLibrary("KSPRO.DRV");
        ASSERT_GT(driver_, 32u);
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& i : d().log())
                std::printf("%s: %s: %s\n", i.kind.c_str(), i.caption.c_str(), i.text.c_str());
        // The driver holds the data libraries; the next test starts them afresh.
        FreeLibrary(driver_);
        Dialogs::TearDown();
    }
    static std::vector<FaxJobRecord> jobs() {
        std::vector<FaxJobRecord> out;
        LONG n = 0;
        GETFAXJOBTOTALENTRIES(&n);
        for (LONG i = 1; i <= n; ++i) {
            FaxJobRecord r{};
            if (GETFAXJOBBYENTRY(i, &r) == 0) out.push_back(r);
        }
        return out;
    }
    HINSTANCE driver_ = 0;
};

} // namespace ksdialog_test
