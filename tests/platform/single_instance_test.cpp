#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/single_instance.h"

TEST(SingleInstance, SecondGuardOfTheSameNameIsRefusedUntilTheFirstEnds) {
    const QString name =
        QStringLiteral("QuorvelTestGuard-%1").arg(QCoreApplication::applicationPid());
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.isFirst());
        SingleInstance second(name);
        EXPECT_FALSE(second.isFirst());
        SingleInstance other(name + "-other");
        EXPECT_TRUE(other.isFirst());
    }
    SingleInstance again(name);
    EXPECT_TRUE(again.isFirst());
}
