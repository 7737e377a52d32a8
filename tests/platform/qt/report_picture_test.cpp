// Pictures in reports: the model picture drawn through the renderer into a
// report as PNG.
#include <gtest/gtest.h>

#include "core/remote_state.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "platform/clipboard.h"
#include "platform/draw/file_renderer.h"
#include "platform/qt/render_files.h"
#include "platform/rich_text.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"
#include "tests/support/test_home.h"

TEST(ReportPicture, RtfModEmbedsTheModelPictureAsPng) {
  zt::TestHome home;
  remote::ResetRemoteState();
  ResetInterpreter();
  RtfWindow_ResetAll();
  platform::draw::SetFileRenderer(platform::draw::QtFileRenderer());
  ResetAllModels();
  EXPECT_EQ(RunCommandBuffer("rtfcreate\nrtfmod"), "rtf_id=0, filename=rtf#0.rtf, rtf_cur=0\r\nOK");
  RtfWindow* w = RtfWindow_FindById(0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->window->pictures().size(), 1u);
  const platform::RichPicture& p = w->window->pictures()[0];
  // 8 cm wide at 96 dots per inch, shown at its own size in twips.
  EXPECT_EQ(p.width_px, 302);
  EXPECT_EQ(p.width_twips, 4535);
  ASSERT_GT(p.png.size(), 8u);
  EXPECT_EQ(p.png[1], 'P');
  EXPECT_NE(w->window->ToRtf().find("{\\pict\\pngblip\\picw302"), std::string::npos);
  platform::draw::SetFileRenderer(nullptr);
  RtfWindow_ResetAll();
  ResetInterpreter();
  platform::ResetClipboard();
}
