#pragma once

// The whole program in this process, on a fresh support folder: page server, the three
// windows and, once the main window is first activated, the players and the history.

#include "Dialogs.h"
#include "Globals.h"
#include "ProgramUnit.h"
#include "TestSupport.h"

#include <memory>

class ProgramFixture : public TempAppDirTest
{
protected:
    void TearDown() override
    {
        FProgram.reset();
        DialogSeam = TDialogSeam();
        TempAppDirTest::TearDown();
    }

    void Start()
    {
        FProgram = std::make_unique<TProgram>();
        FProgram->Start();
        ASSERT_TRUE(PumpUntil([] { return History != nullptr; }));
    }

    std::unique_ptr<TProgram> FProgram;
};
