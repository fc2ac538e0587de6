// The printer application's drivers as clients and PAPPL see them: one a
// printer row, each with the name, the make and model and the IEEE 1284
// device ID of that row, and a printer's own device ID leading back to its
// driver.
#include "printerapp/drivers.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct DriverCase {
  gw::PrinterModel printer;
  std::string name;
  std::string makeAndModel;
  std::string deviceId;
};

// What the drivers have always said, written out: a printer added to the
// rows belongs here too.
const std::vector<DriverCase> kDrivers = {
    {gw::PrinterModel::epsonRx80, "epson-rx80", "EPSON RX80", "MFG:EPSON;MDL:EPSON RX80;CMD:ESCP;"},
    {gw::PrinterModel::gemini10x, "gemini-10x", "GEMINI 10X",
     "MFG:GEMINI;MDL:GEMINI 10X;CMD:ESCP;"},
    {gw::PrinterModel::panasonicKxp10, "panasonic-kxp10", "PANASONIC KX-P10",
     "MFG:PANASONIC;MDL:PANASONIC KX-P10;CMD:ESCP;"},
};

TEST(PrinterAppDrivers, EachRowsNameMakeAndModelAndDeviceId) {
  const auto drivers = gw::printerDrivers();
  ASSERT_EQ(drivers.size(), gw::kPrinterModels.size());
  ASSERT_EQ(kDrivers.size(), gw::kPrinterModels.size());
  for (std::size_t i = 0; i < drivers.size(); ++i) {
    const DriverCase& c = kDrivers[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gw::kPrinterModels[i].value, c.printer);
    EXPECT_EQ(drivers[i].name, c.name);
    EXPECT_EQ(drivers[i].description, c.makeAndModel);
    EXPECT_EQ(drivers[i].device_id, c.deviceId);
    EXPECT_EQ(gw::ieee1284DeviceId(c.printer), c.deviceId);

    // The driver PAPPL sets up gives the same make and model, unpadded.
    auto data = std::make_unique<pappl_pr_driver_data_t>();
    *data = {};
    std::memset(data->make_and_model, 'x', sizeof data->make_and_model);
    ipp_t* attrs = nullptr;
    ASSERT_TRUE(gw::setUpDriver(nullptr, drivers[i].name, "file:///dev/null", "", data.get(),
                                &attrs, nullptr));
    EXPECT_STREQ(data->make_and_model, c.makeAndModel.c_str());
    ippDelete(attrs);
  }
}

TEST(PrinterAppDrivers, ADeviceIdFindsItsPrintersDriver) {
  struct Case {
    const char* deviceId;
    const char* driver;  // nullptr: none
  };
  const std::vector<Case> cases = {
      {"MFG:EPSON;MDL:EPSON RX80;CMD:ESCP;", "epson-rx80"},
      {"MFG:Epson;CMD:ESC/P;MDL:RX-80;CLS:PRINTER;", "epson-rx80"},
      {"MFG:Star;MDL:Gemini-10X;", "gemini-10x"},
      {"MFG:Panasonic;MDL:KX-P10;", "panasonic-kxp10"},
      {"MFG:EPSON;MDL:FX-80;", nullptr},
      {"MFG:EPSON;", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const char* driver = gw::driverForDevice(nullptr, "usb://x", c.deviceId, nullptr);
    if (c.driver) {
      EXPECT_STREQ(driver, c.driver) << c.deviceId;
    } else {
      EXPECT_EQ(driver, nullptr) << c.deviceId << " gave " << driver;
    }
  }
  // Each driver's own device ID leads back to it.
  for (const pappl_pr_driver_t& d : gw::printerDrivers())
    EXPECT_STREQ(gw::driverForDevice(nullptr, "usb://x", d.device_id, nullptr), d.name);
}

}  // namespace
