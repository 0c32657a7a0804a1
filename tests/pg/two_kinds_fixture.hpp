// TwoKindsTest: a ScriptTest whose database is also reached through a CockroachDbDriver, for the
// bodies that both kinds run against the real server (CockroachDB's SQL coincides there).
// Invariant: the CockroachDB driver goes before the database is dropped.
#pragma once

#include "db/cockroachdb/driver.hpp"
#include "pg/script_fixture.hpp"

namespace morvex::db::pg_common::testing {

class TwoKindsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto cockroach_config = config();
        cockroach_config.db_type = records::DbType::CockroachDb;
        auto cockroach = run(cockroachdb::CockroachDbDriver::connect(cockroach_config));
        ASSERT_TRUE(cockroach.ok()) << cockroach.message();
        cockroach_ = std::move(cockroach).value();
    }

    void TearDown() override {
        cockroach_.reset();
        ScriptTest::TearDown();
    }

    SharedDriver cockroach_;
};

}  // namespace morvex::db::pg_common::testing
