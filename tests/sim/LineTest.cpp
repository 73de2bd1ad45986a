/*
 * Sends single bytes through a modelled serial line whose two ends may run at different speeds,
 * and compares what the receiver makes of them. Close rates must deliver each byte unchanged,
 * distant ones must garble most bytes, repeatably.
 */
#include <gtest/gtest.h>

#include "Line.h"

using sim::CrossLine;

TEST(Line, EqualOrCloseRatesCarryEveryByte) {
    // At 2.5 percent off, sampling has drifted about 0.24 bit by the middle of the stop bit (9.5 *
    // 0.025), still under half a bit.
    for (double skew : {1.0, 0.98, 1.025}) {
        for (int b = 0; b < 256; ++b) {
            const auto got = CrossLine(static_cast<std::uint8_t>(b), 9600.0 * skew, 9600.0);
            ASSERT_EQ(got, std::vector<std::uint8_t>{static_cast<std::uint8_t>(b)}) << "skew " << skew;
        }
    }
}

TEST(Line, MismatchedRatesGarbleTheSameWayEachTime) {
    struct Case {
        double sender, receiver;
    } cases[] = {{1200, 115200}, {1200, 9600}, {9600, 1200}, {115200, 57600}, {57600, 115200}, {115200, 1200}};
    for (const auto& c : cases) {
        int intact = 0;
        for (int b = 0; b < 256; ++b) {
            const auto got = CrossLine(static_cast<std::uint8_t>(b), c.sender, c.receiver);
            EXPECT_EQ(got, CrossLine(static_cast<std::uint8_t>(b), c.sender, c.receiver));
            if (got == std::vector<std::uint8_t>{static_cast<std::uint8_t>(b)}) ++intact;
        }
        // A few bytes survive by chance (0xFF looks the same at any speed), most do not.
        EXPECT_LT(intact, 32) << c.sender << " -> " << c.receiver;
    }
}

TEST(Line, SlowSenderLooksLikeZerosToAFastReceiver) {
    // ESC at 1200 seen at 115200: three long low stretches, each read as 0x00.
    EXPECT_EQ(CrossLine(27, 1200, 115200), (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(Line, FastSenderIsMissedByASlowReceiver) {
    // All ten bits take about 87 microseconds, far less than half of one 833 microsecond bit at
    // 1200.
    EXPECT_TRUE(CrossLine('O', 115200, 1200).empty());
}

TEST(Line, DivisorsOfTheSettingsSpeedsFallWithinAUartsTolerance) {
    for (int speed : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
        // The division truncates: 8000000 / 115200 gives 69, so the divisor is 68 and the rate
        // about 115942, 0.6 percent fast.
        const double rate = sim::DivisorRate(static_cast<std::uint16_t>(8000000 / speed - 1));
        EXPECT_NEAR(rate, speed, speed * 0.01) << speed;
        EXPECT_EQ(CrossLine('U', rate, speed), std::vector<std::uint8_t>{'U'});
    }
}
