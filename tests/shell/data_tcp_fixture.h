// A data store with the TCP command port started on free ports, so outside
// clients can drive the data-file commands.
#pragma once
#include <gtest/gtest.h>

#include <thread>

#include "platform/sync.h"
#include "shell/process_dde.h"
#include "shell/tcp_link.h"
#include "tests/data/data_test_env.h"

namespace zt {

class DataTcpTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    ResetInterpreter();
    platform::SetUiThread(std::this_thread::get_id());
    TcpLinkOptions options;
    options.command_port = 0;  // free ports, so that tests never collide
    options.status_port = 0;
    ASSERT_TRUE(TCPStart(options));
    port_ = TCPCommandPortBound();
  }
  void TearDown() override {
    TCPStop();
    ResetInterpreter();
    DataFileTest::TearDown();
  }
  int port_ = 0;
};

}  // namespace zt
