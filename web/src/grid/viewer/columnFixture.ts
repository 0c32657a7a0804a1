// Column records for the tests of the viewer and the row tools.
// Invariant: a nullable, plain column unless the test says otherwise.
import type { ColumnInfo } from '../../lib/records';

export function column(name: string, data_type: string, extra: Partial<ColumnInfo> = {}): ColumnInfo {
  return {
    name,
    data_type,
    is_nullable: true,
    is_primary_key: false,
    default_value: null,
    ordinal_position: 1,
    is_auto_generated: false,
    ...extra,
  };
}
