// SPDX-License-Identifier: MIT
#include "Startup.h"

#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"

void CreateForms()
{
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
}
