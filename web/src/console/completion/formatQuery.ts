// Rewrites a console's whole text in sql-formatter's layout for the connection's dialect.
// Entry point: `formatQueryText`. Invariant: only the language and a tab width of 2 are set, every
// other layout choice stays the library's; a text the formatter rejects is left as it was.
import { format } from 'sql-formatter';
import { errorText } from '../../lib/connectionErrors';
import { formatterLanguage, type DialectKind } from '../../lib/dialect';
import { toastStore } from '../../lib/toastStore';

/** The formatted text, or null when the text is blank or could not be formatted (then a toast says why). */
export function formatQueryText(text: string, kind: DialectKind): string | null {
  if (text.trim() === '') return null;
  try {
    return format(text, { language: formatterLanguage(kind), tabWidth: 2 });
  } catch (error) {
    toastStore.getState().addToast(`Couldn't format SQL: ${errorText(error)}`, 'error');
    return null;
  }
}
