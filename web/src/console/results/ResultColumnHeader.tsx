// The header of a result column whose table is known: key badges, the name and the sort arrow, and
// the declared type (with the referenced table of a foreign key) on a second line.
// Invariant: the arrow is read from the grid's own column state on its sort events, so it always
// shows the order the grid applied.
import { useEffect, useState, type MouseEvent } from 'react';
import { ArrowDown, ArrowUp } from 'lucide-react';
import type { IHeaderParams } from 'ag-grid-community';
import type { ForeignKeyInfo } from '../../lib/records';

export interface ResultColumnHeaderParams {
  dataType: string;
  isPrimaryKey: boolean;
  foreignKey?: ForeignKeyInfo;
}

type Direction = 'asc' | 'desc' | null;

function directionOf(params: IHeaderParams): Direction {
  const sort = params.column.getSort();
  return sort === 'asc' || sort === 'desc' ? sort : null;
}

export function ResultColumnHeader(params: IHeaderParams & ResultColumnHeaderParams) {
  const { dataType, isPrimaryKey, foreignKey } = params;
  const [direction, setDirection] = useState<Direction>(() => directionOf(params));

  useEffect(() => {
    const update = () => setDirection(directionOf(params));
    params.api.addEventListener('sortChanged', update);
    update();
    return () => {
      if (!params.api.isDestroyed()) params.api.removeEventListener('sortChanged', update);
    };
  }, [params]);

  const Arrow = direction === 'asc' ? ArrowUp : ArrowDown;
  return (
    <div className="ag-custom-header" onClick={(event: MouseEvent) => params.progressSort(event.shiftKey)}>
      <div className="result-header-line">
        {isPrimaryKey && <span className="result-header-badge result-header-pk">PK</span>}
        {foreignKey && (
          <span className="result-header-badge result-header-fk" title={`→ ${foreignKey.referenced_table}.${foreignKey.referenced_column}`}>
            FK
          </span>
        )}
        <span className="result-header-name">{params.displayName}</span>
        {direction && <Arrow size={12} aria-label={direction === 'asc' ? 'ascending' : 'descending'} />}
      </div>
      <div className="result-header-type">
        {dataType}
        {foreignKey && ` → ${foreignKey.referenced_table}`}
      </div>
    </div>
  );
}
