#!/usr/bin/python3
"""The peer of bench_cql_result: Debian's python3-cassandra (the DataStax driver) on the Cassandra
test server, logged in from MORVEX_CASSANDRA_HOST, _PORT, _USER and _PASSWORD.

    cql_result.py fill KEYSPACE ROWS   creates KEYSPACE.t and writes ROWS rows made from a fixed seed
    cql_result.py time QUERY           prints the milliseconds of one unpaged run of QUERY with every
                                       row iterated, and the row count, as JSON [ms, rows]
    cql_result.py drop KEYSPACE        drops KEYSPACE

Only the query and the iteration of its rows are timed: the connection is opened before the clock starts.
"""

import datetime
import json
import logging
import os
import random
import sys
import time
import uuid

from cassandra.auth import PlainTextAuthProvider
from cassandra.cluster import Cluster
from cassandra.concurrent import execute_concurrent_with_args
from cassandra.query import SimpleStatement

REQUEST_SECONDS = 120  # 50,000 rows unpaged, or a schema change, on a busy test machine
WORDS = ("alpha", "order", "shipped", "pending", "refund", "customer", "warehouse", "priority",
         "Zürich", "東京", 'said "hi"')


def connect():
    logging.getLogger("cassandra").setLevel(logging.ERROR)
    cluster = Cluster(
        [os.environ["MORVEX_CASSANDRA_HOST"]],
        port=int(os.environ["MORVEX_CASSANDRA_PORT"]),
        auth_provider=PlainTextAuthProvider(os.environ["MORVEX_CASSANDRA_USER"],
                                            os.environ["MORVEX_CASSANDRA_PASSWORD"]),
    )
    session = cluster.connect()
    session.default_timeout = REQUEST_SECONDS
    return cluster, session


# Identifiers, names of a few words, scores (some null), timestamps with milliseconds, uuids (ref), and
# lists of zero to four tags.
def rows(count):
    rng = random.Random(20240517)
    start = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
    for n in range(count):
        name = " ".join(rng.choice(WORDS) for _ in range(2 + n % 9))
        score = None if rng.random() < 0.1 else rng.uniform(-1e6, 1e6)
        created_at = start + datetime.timedelta(milliseconds=rng.randrange(300 * 86400 * 1000))
        ref = uuid.UUID(int=rng.getrandbits(128), version=4)
        tags = [rng.choice(WORDS) for _ in range(n % 5)]
        yield (n, name, score, created_at, ref, tags)


def fill(session, keyspace, count):
    session.execute(f"CREATE KEYSPACE {keyspace} WITH replication = "
                    "{'class': 'SimpleStrategy', 'replication_factor': 1}")
    session.execute(f"CREATE TABLE {keyspace}.t (id int PRIMARY KEY, name text, score double, "
                    "created_at timestamp, ref uuid, tags list<text>)")
    insert = session.prepare(f"INSERT INTO {keyspace}.t (id, name, score, created_at, ref, tags) "
                             "VALUES (?, ?, ?, ?, ?, ?)")
    results = execute_concurrent_with_args(session, insert, list(rows(count)), concurrency=64,
                                           raise_on_first_error=True)
    if len(results) != count:
        raise RuntimeError(f"{len(results)} of {count} rows written")


def timed_read(session, query):
    statement = SimpleStatement(query, fetch_size=None)
    start = time.perf_counter()
    count = 0
    for _ in session.execute(statement):
        count += 1
    return [(time.perf_counter() - start) * 1000, count]


def main():
    mode, argument = sys.argv[1], sys.argv[2]
    cluster, session = connect()
    try:
        if mode == "fill":
            fill(session, argument, int(sys.argv[3]))
        elif mode == "time":
            print(json.dumps(timed_read(session, argument)))
        elif mode == "drop":
            session.execute(f"DROP KEYSPACE IF EXISTS {argument}")
        else:
            raise SystemExit(f"cql_result.py: unknown mode {mode}")
    finally:
        cluster.shutdown()


if __name__ == "__main__":
    main()
