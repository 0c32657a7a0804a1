// A data-grid column header: key badges, the name, the server sort's arrow and priority, and the type
// line. A click advances the column's sort (Shift adds it to the sort keys).
// Invariant: the arrow and priority are read from the grid's column state on its sort events, never
// kept separately, so they always match what the next request sends.
import { ArrowDown, ArrowUp } from 'lucide-react';
import { useEffect, useState, type MouseEvent } from 'react';
import type { IHeaderParams } from 'ag-grid-community';
import type { ForeignKeyInfo } from '../lib/records';

export interface GridColumnHeaderParams {
  dataType: string;
  isPrimaryKey: boolean;
  foreignKey?: ForeignKeyInfo;
}

interface ShownSort {
  direction: 'asc' | 'desc' | null;
  index: number | null;
}

function sortOf(params: IHeaderParams): ShownSort {
  const sort = params.column.getSort();
  return { direction: sort === 'asc' || sort === 'desc' ? sort : null, index: params.column.getSortIndex() ?? null };
}

export function GridColumnHeader(params: IHeaderParams & GridColumnHeaderParams) {
  const { dataType, isPrimaryKey, foreignKey } = params;
  const [sort, setSort] = useState<ShownSort>(() => sortOf(params));

  useEffect(() => {
    const update = () => setSort(sortOf(params));
    params.api.addEventListener('sortChanged', update);
    update();
    return () => {
      if (!params.api.isDestroyed()) params.api.removeEventListener('sortChanged', update);
    };
  }, [params]);

  const advance = (event: MouseEvent) => params.progressSort(event.shiftKey);
  const Arrow = sort.direction === 'asc' ? ArrowUp : ArrowDown;

  return (
    <div className="grid-column-header" onClick={advance}>
      <div className="grid-column-header-line">
        {isPrimaryKey && <span className="grid-header-badge grid-header-pk">PK</span>}
        {foreignKey && (
          <span className="grid-header-badge grid-header-fk" title={`→ ${foreignKey.referenced_table}.${foreignKey.referenced_column}`}>
            FK
          </span>
        )}
        <span className="grid-column-header-name">{params.displayName}</span>
        {sort.direction && <Arrow className="grid-header-sort-arrow" size={12} aria-label={sort.direction === 'asc' ? 'ascending' : 'descending'} />}
        {sort.direction && sort.index !== null && sort.index > 0 && (
          <span className="grid-header-sort-priority" title={`Sort priority ${sort.index + 1}`}>
            {sort.index + 1}
          </span>
        )}
      </div>
      <div className="grid-column-header-type">
        {dataType}
        {foreignKey && ` → ${foreignKey.referenced_table}`}
      </div>
    </div>
  );
}
