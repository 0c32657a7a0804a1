// The data grid's pagination bar: the total and the shown range at the left, page moves at the right.
// Invariant: the buttons only ask for a page; the grid decides (through its guard) whether to move.
import { ChevronLeft, ChevronRight, ChevronsLeft, ChevronsRight } from 'lucide-react';
import { pageCount, pageSummary } from './paging';

interface GridPaginationProps {
  total: number;
  page: number;
  /** Fetched rows on the shown page. */
  received: number;
  /** A non-silent load is running: the range text is drawn as stale. */
  loading: boolean;
  onPage: (page: number) => void;
}

export function GridPagination({ total, page, received, loading, onPage }: GridPaginationProps) {
  const pages = pageCount(total);
  const last = Math.max(0, pages - 1);
  const atStart = page <= 0;
  const atEnd = page >= last;
  return (
    <div className="grid-pagination">
      <span className={`grid-pagination-summary${loading ? ' stale' : ''}`}>{pageSummary(total, page, received)}</span>
      <div className="grid-pagination-controls">
        <button type="button" className="btn-icon" title="First" aria-label="First page" disabled={atStart} onClick={() => onPage(0)}>
          <ChevronsLeft size={15} />
        </button>
        <button type="button" className="btn-icon" title="Previous" aria-label="Previous page" disabled={atStart} onClick={() => onPage(page - 1)}>
          <ChevronLeft size={15} />
        </button>
        <span className="grid-pagination-page">
          Page {page + 1} of {Math.max(1, pages)}
        </span>
        <button type="button" className="btn-icon" title="Next" aria-label="Next page" disabled={atEnd} onClick={() => onPage(page + 1)}>
          <ChevronRight size={15} />
        </button>
        <button type="button" className="btn-icon" title="Last" aria-label="Last page" disabled={atEnd} onClick={() => onPage(last)}>
          <ChevronsRight size={15} />
        </button>
      </div>
    </div>
  );
}
