// Applying a filter through a data grid's filter bar, as a user would.
import type { Locator, Page } from 'playwright-core';

/** Opens the filter bar of `grid` and applies one condition on `column`. */
export async function applyCondition(page: Page, grid: Locator, column: string, operator: string, value: string) {
  await grid.getByRole('button', { name: 'Filter', exact: true }).click();
  const bar = grid.locator('.filter-bar');
  await bar.getByRole('button', { name: 'Column' }).click();
  await page.getByRole('option', { name: column, exact: true }).click();
  await bar.getByRole('button', { name: 'Operator' }).click();
  await page.getByRole('option', { name: operator, exact: true }).click();
  await bar.getByRole('textbox', { name: 'Value' }).fill(value);
  await bar.getByRole('button', { name: 'Apply' }).click();
}
